// Luminance product sum of the skew search: the sum over `pairs` positions of
// row[x] * partner[x] (luminance bytes; the caller has moved the partner on by
// 128 pixels), exact in 64 bits. O(pairs).
#pragma once

#include <cstdint>

namespace qx {

// Plain form: one multiply-add per pair into a 64-bit sum.
uint64_t sumLumaProductsPlain(const uint8_t *row, const uint8_t *partner, int64_t pairs);

// The same sum, blocks of 32-bit lane sums that cannot wrap, widened per block.
uint64_t sumLumaProducts(const uint8_t *row, const uint8_t *partner, int64_t pairs);

}  // namespace qx
