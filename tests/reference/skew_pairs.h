// Plain forms of the skew search's pair sums (document/skew_pair_luma.h,
// document/skew_pair_bits.h), the reference their fast forms are tested
// against. O(pairs).
#pragma once

#include <cstdint>

namespace qx {

// One multiply-add per pair into a 64-bit sum: the sum over `pairs`
// positions of row[x] * partner[x].
uint64_t sumLumaProductsPlain(const uint8_t *row, const uint8_t *partner, int64_t pairs);

// One AND (or NOR) of two bytes and one bit-count table lookup per 8 pairs,
// the last partial byte masked to its first pairs % 8 pixels.
uint64_t countBrightPairsPlain(const uint8_t *row, const uint8_t *partner, int64_t pairs,
                               bool oneIsBright, const uint8_t *bitCounts);

}  // namespace qx
