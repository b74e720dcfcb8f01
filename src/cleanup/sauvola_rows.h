// Sauvola's test of one pixel from its window's pixel count, luminance sum
// and square sum (which Zo_BinarizeBitmap keeps as running sums), exact in
// 128-bit integers. O(1).
#pragma once

#include <cstdint>

namespace qx {

// Whether luminance L is black for a window of n pixels with luminance sum S
// and square sum Q, k in thousandths (R = 128):
// 128000 n^2 L <= S (128000 n + k isqrt(n Q - S^2) - 128 k n).
bool sauvolaBlack(uint32_t luma, uint64_t n, uint64_t sum, uint64_t squares, int32_t k);

// Floor of the square root of v.
uint64_t isqrt128(unsigned __int128 v);

}  // namespace qx
