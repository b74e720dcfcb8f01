// Plain forms of the box-average row kernels (neighbourhood/average_kernels.h),
// the reference their prefix-sum and vector forms are tested against: every
// window summed position by position, then integer division. O(W·side) per row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "neighbourhood/average_kernels.h"

namespace qx {

// sums[x * b + c] = sum of row[clamp(j) * b + c] for j = x - h .. x + side - 1 - h,
// h = (side - 1) / 2, clamp to 0..width - 1.
template <class Acc>
void averageHorizontalSumsScalar(const uint8_t *row, int32_t width, int32_t b, int64_t side,
                                 Acc *sums) {
    const int64_t behind = (side - 1) / 2;
    for (int64_t x = 0; x < width; ++x) {
        for (int64_t c = 0; c < b; ++c) {
            AverageWide s = 0;
            for (int64_t j = x - behind; j <= x + side - 1 - behind; ++j) {
                s += row[std::clamp<int64_t>(j, 0, width - 1) * b + c];
            }
            sums[x * b + c] = static_cast<Acc>(s);
        }
    }
}

// out[i] = floor(acc[i] / side^2) by integer division, then acc[i] -= leaving[i].
template <class Acc, class Sum = Acc>
void averageEmitScalar(Acc *acc, const Sum *leaving, uint8_t *out, size_t count,
                       const AverageDivisor &divisor) {
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(static_cast<AverageWide>(acc[i]) / divisor.Area);
        acc[i] = static_cast<Acc>(acc[i] - Acc(leaving[i]));
    }
}

}  // namespace qx
