// Pixel kernels of the mosaic: per-tile channel sums of one row (one pass over
// the row, a short reduction per tile) and the tile row painted with each
// tile's floor mean (one division per tile and channel). O(width) per row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx_isa.h"

namespace qx {

// sums[t * b + c] += the samples of channel c in columns t * side ..
// min((t + 1) * side, width) - 1 of row.
template <class Acc>
void mosaicAddRow(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *sums);

// Every pixel of tile t gets floor(sums[t * b + c] / (tile width * bandRows)).
template <class Acc>
void mosaicPaintRow(const Acc *sums, int32_t width, int32_t b, int64_t side, int64_t bandRows,
                    uint8_t *row);

}  // namespace qx
