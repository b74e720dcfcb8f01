// Luminance product sum of the skew search: the sum over `pairs` positions of
// row[x] * partner[x] (luminance bytes; the caller has moved the partner on by
// 128 pixels), exact in 64 bits. O(pairs) per partner.
#pragma once

#include <cstdint>

namespace qx {

// The sum by blocks of 32-bit lane sums that cannot wrap, widened per block.
uint64_t sumLumaProducts(const uint8_t *row, const uint8_t *partner, int64_t pairs);

// sums[k] = sumLumaProducts(row, partners[k], pairs) for k < count: one row
// against several partners, each piece of the row widened once for them all.
void sumLumaProductsMany(const uint8_t *row, const uint8_t *const *partners, int count,
                         int64_t pairs, uint64_t *sums);

// Two rows against the same partners: sumsA[k] = sumLumaProducts(rowA,
// partners[k], pairs), sumsB[k] likewise for rowB; each partner piece is
// widened once for both rows.
void sumLumaProductsTwoRows(const uint8_t *rowA, const uint8_t *rowB,
                            const uint8_t *const *partners, int count, int64_t pairs,
                            uint64_t *sumsA, uint64_t *sumsB);

}  // namespace qx
