// Plain form of the mosaic's tile sums (neighbourhood/mosaic_kernels.h), the
// reference its vector form is tested against: pixel by pixel into the tile
// of x / side. O(width) per row.
#pragma once

#include <cstdint>

namespace qx {

// sums[t * b + c] += the samples of channel c in columns t * side ..
// min((t + 1) * side, width) - 1 of row.
template <class Acc>
void mosaicAddRowScalar(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *sums) {
    for (int64_t x = 0; x < width; ++x) {
        for (int64_t c = 0; c < b; ++c) sums[(x / side) * b + c] += row[x * b + c];
    }
}

}  // namespace qx
