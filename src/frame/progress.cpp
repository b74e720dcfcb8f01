// Progress stepping: begin fetches the callback once per range and makes the
// one division of the range; reportProgress serves single reports.
#include "frame/progress.h"

namespace qx {

int ProgressStepper::begin(int32_t from, int32_t to, uint64_t rows) {
    Callback = Zo_QueryProgressCallback();
    if (Callback == nullptr) return RC_SUCCESS;
    Percent = from;
    Carry = 0;
    RowCount = rows;
    const uint64_t range = static_cast<uint32_t>(to - from);
    Step = rows ? range / rows : 0;
    Rest = rows ? range % rows : 0;
    int r = afterReport(Callback(from));
    if (r != RC_SUCCESS) return r;
    if (rows == 0 && to != from) {
        Percent = to;
        r = afterReport(Callback(to));
    }
    return r;
}

int reportProgress(int32_t percent) {
    ProgressCallback callback = Zo_QueryProgressCallback();
    if (callback == nullptr) return RC_SUCCESS;
    return afterReport(callback(percent));
}

}  // namespace qx
