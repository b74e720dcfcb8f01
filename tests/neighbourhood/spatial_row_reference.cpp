// The spatial row kernel's plain reference: a 128-bit sum per sample over the
// plan's taps, then the exact output step. O(taps) per sample, no vectors.
#include "spatial_row_reference.h"

namespace spatialref {

void convolveRowScalar(const qx::SpatialRowJob &job) {
    const qx::SpatialPlan &plan = *job.Plan;
    for (size_t i = 0; i < job.Count; ++i) {
        qx::Wide sum = 0;
        for (uint32_t t = 0; t < plan.TapCount; ++t) {
            sum += qx::Wide(plan.TapWeight[t]) * job.Rows[plan.TapRow[t]][int64_t(i) + plan.TapOffset[t]];
        }
        job.Out[i] = qx::spatialOutputSample(sum, plan.Rule.Divisor, plan.Rule.Bias);
    }
}

}  // namespace spatialref
