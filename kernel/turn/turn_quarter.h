// Pixel movers of the exact quarter turns and flips: one pixel of any depth
// read from or written to a stored row, and the row-band loops built on
// them. O(pixels); the hot loops are turnBand and mirrorRowInto.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxk {

// A bitmap's rows as the movers see them: displayed row y at rows[y].
struct QuarterRows {
    uint8_t *const *rows;
    int32_t width, height, bits;  // bits 1..8, 16, 24, 32
};

// Output rows [firstRow, endRow) of `to` (width = from.height) from every
// row of `from`: clockwise when `clockwise`, else counter-clockwise.
void turnBand(const QuarterRows &from, const QuarterRows &to, int32_t firstRow, int32_t endRow,
              bool clockwise);

// Row `in` mirrored (pixel x to width - 1 - x) into `out`, which holds zeros
// past the last pixel's bits.
void mirrorRowInto(const uint8_t *in, uint8_t *out, int32_t width, int32_t bits);

}  // namespace qxk
