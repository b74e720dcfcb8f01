// Progress of the skew search: fromPercent..toPercent spread over 47 passes
// of R rows with the row processor's stepping (one division at begin, adds
// per step). Counts are 64-bit because 47 * R can pass 32 bits on tall pages.
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

class SkewProgress {
public:
    // Fetches the thread's callback and reports `from`.
    int begin(int32_t from, int32_t to, uint64_t steps) {
        callback_ = Zo_QueryProgressCallback();
        if (callback_ == nullptr) return RC_SUCCESS;
        percent_ = from;
        to_ = to;
        steps_ = steps;
        const uint64_t range = static_cast<uint32_t>(to - from);
        whole_ = steps ? range / steps : 0;
        rest_ = steps ? range % steps : 0;
        return report(from);
    }

    // One compared row of one pass.
    int step() {
        if (callback_ == nullptr) return RC_SUCCESS;
        percent_ += static_cast<int32_t>(whole_);
        carry_ += rest_;
        bool changed = whole_ != 0;
        if (carry_ >= steps_) {
            percent_ += 1;
            carry_ -= steps_;
            changed = true;
        }
        return changed ? report(percent_) : RC_SUCCESS;
    }

    // A search without compared rows: the whole range in one step.
    int finishEmpty() {
        if (callback_ == nullptr || to_ == percent_) return RC_SUCCESS;
        percent_ = to_;
        return report(to_);
    }

private:
    int report(int32_t percent) const {
        const int32_t r = callback_(percent);
        return r == 1 ? RC_SUCCESS : r;
    }

    ProgressCallback callback_ = nullptr;
    int32_t percent_ = 0;
    int32_t to_ = 0;
    uint64_t steps_ = 0;
    uint64_t whole_ = 0;
    uint64_t rest_ = 0;
    uint64_t carry_ = 0;
};

}  // namespace qx
