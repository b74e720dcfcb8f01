// Speck removal on packed 1-bit rows: a pixel flips when at most one of its
// eight neighbours (edges repeated) shares its value. The fast form works on
// 64 pixels per word with the nine neighbourhood bits held as bit planes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// A bit row: 64-bit words, pixel 64·i + k in bit 63 − k of word i, with
// room for pixel `width`, which repeats pixel width − 1 (the right edge).
size_t bitRowWords(int32_t width);

// words holds the stored row's first rowBytes bytes (first pixel in the
// most significant bit) and room for bitRowWords(width) words; turns it into
// a bit row in place.
void loadBitRow(uint64_t *words, size_t rowBytes, int32_t width);
// Back to stored byte order in place (the inverse of the load's reordering).
void storeBitRow(uint64_t *words, int32_t width);

// out = row with every speck pixel flipped, judged on above, row and below
// (bit rows; at the first and last row the row itself stands in). Bits from
// `width` on are copied from row.
void despeckleBitRow(const uint64_t *above, const uint64_t *row, const uint64_t *below,
                     uint64_t *out, int32_t width);

}  // namespace qx
