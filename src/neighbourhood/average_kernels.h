// Pixel kernels of the average filter: horizontal window sums of one row from
// its prefix sums (edges repeated in closed form, so the cost is O(width)
// whatever the side), the vertical running sum, and the floor division by
// side^2. Sums are unsigned and wrap; every true value fits the chosen type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx_isa.h"

namespace qx {

using AverageWide = unsigned __int128;

// How a window sum S becomes floor(S / side^2).
struct AverageDivisor {
    enum class Kind : uint8_t { Float, Double, Integer } How = Kind::Float;
    float FloatArea = 1.0f;    // side^2 when 255 side^2 < 2^24
    double DoubleArea = 1.0;   // side^2 when 255 side^2 < 2^53
    AverageWide Area = 1;      // side^2
};
AverageDivisor makeAverageDivisor(int64_t side);

// sums[x * b + c] = sum of row[clamp(j) * b + c] for j = x - h .. x + side - 1 - h,
// h = (side - 1) / 2, clamp to 0..width - 1. prefix holds (width + 1) * b
// entries of scratch.
template <class Acc>
void averageHorizontalSums(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *prefix,
                           Acc *sums);

// The same from a padded row, for sides up to kPaddedSide: row holds
// (side - 1) / 2 copies of its first pixel before pixel 0 and side - 1 -
// (side - 1) / 2 of its last after pixel width - 1, so that every window is
// one difference of 16-bit prefix sums with no edge cases. prefix holds
// (width + side) * b entries of scratch.
constexpr int64_t kPaddedSide = 257;
template <class Acc>
void averagePaddedSums(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *prefix,
                       Acc *sums);

// acc[i] += times * sums[i]. Horizontal sums (Sum) may be narrower than the
// window sums (Acc): 16 bits hold 255 side for sides up to 257, which halves
// the ring of row sums the vertical pass streams through.
template <class Acc, class Sum = Acc>
void averageAccumulate(Acc *acc, const Sum *sums, size_t count, Acc times);

// out[i] = floor(acc[i] / side^2), then acc[i] -= leaving[i].
template <class Acc, class Sum = Acc>
void averageEmit(Acc *acc, const Sum *leaving, uint8_t *out, size_t count,
                 const AverageDivisor &divisor);

}  // namespace qx
