// Output row of the sample algorithms: a fill, then per group one pass over
// its rows and per run either L passes (L < 3) or the doubling
// passes; every pass is one vector kernel over the row. A lone run without
// offset stores its last pass straight into the output row (no fill).
#include "document/binary_sample_row.h"

#include <cstring>

namespace qx {
namespace {

// out = max/min over the run's L columns of v, offset and held. `fresh`: out
// holds nothing yet and the offset is 0, so the result is stored rather than
// combined.
void applyRun(const SampleRowWork &w, const PlanRun &run, const uint8_t *v, uint8_t *out,
              bool fresh) {
    const SampleKernels &k = *w.kernels;
    const bool maximum = w.plan->maximum;
    const size_t b = static_cast<size_t>(w.bytesPerPixel);
    const size_t n = static_cast<size_t>(w.width) * b;
    const ptrdiff_t dx = static_cast<ptrdiff_t>(run.dx) * static_cast<ptrdiff_t>(b);
    const size_t length = static_cast<size_t>(run.length);
    if (length < 3) {
        if (fresh) {
            if (length == 1)
                std::memcpy(out, v + dx, n);
            else
                k.pair(out, v + dx, v + dx + b, n, maximum);
            return;
        }
        for (size_t i = 0; i < length; ++i) k.combine(out, v + dx + i * b, n, run.offset, maximum);
        return;
    }
    // d holds windows of `span` columns starting at every column x of
    // 0 .. width + length - span - 1 (relative to dx).
    uint8_t *d = w.doubling;
    size_t span = 2;
    k.pair(d, v + dx, v + dx + b, (w.width + length - 2) * b, maximum);
    while (2 * span <= length) {
        // The last doubling of a power-of-two length of a fresh run covers
        // exactly the output row.
        if (fresh && 2 * span == length) return k.pair(out, d, d + span * b, n, maximum);
        k.pair(d, d, d + span * b, (w.width + length - 2 * span) * b, maximum);
        span *= 2;
    }
    if (fresh)
        k.pair(out, d, d + (length - span) * b, n, maximum);
    else if (span == length)
        k.combine(out, d, n, run.offset, maximum);
    else
        k.combinePair(out, d, d + (length - span) * b, n, run.offset, maximum);
}

}  // namespace

void filterSampleRow(const SampleRowWork &w, const uint8_t *const *rowsByDy, uint8_t *out) {
    const ElementPlan &plan = *w.plan;
    const size_t b = static_cast<size_t>(w.bytesPerPixel);
    const bool fresh = plan.groupCount == 1 && plan.groups[0].runCount == 1 &&
                       plan.runs[plan.groups[0].firstRun].offset == 0;
    if (!fresh) std::memset(out, plan.maximum ? 0 : 255, static_cast<size_t>(w.width) * b);
    const size_t left = static_cast<size_t>(w.padLeft) * b;
    const size_t padded = static_cast<size_t>(w.width + w.padLeft + w.padRight) * b;
    for (uint32_t g = 0; g < plan.groupCount; ++g) {
        const PlanGroup &group = plan.groups[g];
        const int32_t *dys = plan.rows + group.firstRow;
        const uint8_t *v = rowsByDy[dys[0] - plan.dyMin];
        const SampleRowWork::GroupRows *ready = w.groupRows ? &w.groupRows[g] : nullptr;
        if (ready && ready->first) {
            v = ready->first;
            if (ready->second) {
                w.kernels->pair(w.vertical - left, v - left, ready->second - left, padded,
                                plan.maximum);
                v = w.vertical;
            }
        } else if (group.rowCount > 1) {
            w.kernels->reduce(w.vertical - left, rowsByDy, dys, plan.dyMin, group.rowCount,
                              -ptrdiff_t(left), padded, plan.maximum);
            v = w.vertical;
        }
        for (uint32_t r = 0; r < group.runCount; ++r)
            applyRun(w, plan.runs[group.firstRun + r], v, out, fresh);
    }
}

void padSampleRow(uint8_t *pixel0, int32_t width, int32_t bytesPerPixel, int32_t padLeft,
                  int32_t padRight) {
    const size_t b = static_cast<size_t>(bytesPerPixel);
    uint8_t *last = pixel0 + static_cast<size_t>(width - 1) * b;
    for (int32_t i = 1; i <= padLeft; ++i) std::memcpy(pixel0 - i * b, pixel0, b);
    for (int32_t i = 1; i <= padRight; ++i) std::memcpy(last + i * b, last, b);
}

}  // namespace qx
