// Progress stepping over rows: a range fromPercent..toPercent spread evenly
// over RowCount rows with one division at begin and additions per row; the
// callback sees the first percentage, then every change, ending at toPercent.
#pragma once

#include <cstdint>

#include "frame/held_bitmap.h"
#include "qxkrn.h"

namespace qx {

struct ProgressStepper {
    ProgressCallback Callback = nullptr;  // fetched at begin, or null
    int32_t Percent = 0;                  // percentage last reached
    uint64_t Carry = 0;                   // accumulated remainder
    uint64_t Step = 0;                    // whole percentage per row
    uint64_t Rest = 0;                    // remainder per row
    uint64_t RowCount = 0;                // rows (steps) the range is spread over

    // Fetches the thread's callback and reports `from`. With no rows the
    // range is finished at once: `to` is reported right after `from` (when it
    // differs) and no step follows. Returns RC_SUCCESS or the callback's
    // refusal. Here and at every step, RC_BAD_BITMAP when the callback
    // discarded or remade a bitmap of the running operation (afterReport).
    // Counts are 64-bit so that a range can be spread over more steps than
    // 32 bits hold (the skew search steps once per row of each of 47 passes).
    int begin(int32_t from, int32_t to, uint64_t rows);

    // Whether the next step() will call the callback (so work that must be
    // visible at a report can be finished just before it).
    bool willReport() const {
        if (Callback == nullptr || RowCount == 0) return false;
        return Step != 0 || Carry + Rest >= RowCount;
    }

    // One row done: advances and reports when the percentage changed.
    int step() {
        if (Callback == nullptr || RowCount == 0) return RC_SUCCESS;
        Percent += static_cast<int32_t>(Step);
        Carry += Rest;
        bool report = Step != 0;
        if (Carry >= RowCount) {
            Percent += 1;
            Carry -= RowCount;
            report = true;
        }
        if (!report) return RC_SUCCESS;
        return afterReport(Callback(Percent));
    }
};

// Reports a single percentage to the thread's callback, if one is set:
// RC_SUCCESS, or the callback's result when it is not 1 (as afterReport).
int reportProgress(int32_t percent);

}  // namespace qx
