// Bright-pair count of the 1-bit skew search: how many of `pairs` pixel pairs
// (pixel x of one row, pixel x of the partner row, which the caller has
// already moved on by 128 pixels = 16 bytes) have both pixels bright.
// O(pairs / 64) per partner.
#pragma once

#include <cstdint>

namespace qx {

// The count, 64 pairs per step with a population count.
uint64_t countBrightPairs(const uint8_t *row, const uint8_t *partner, int64_t pairs,
                          bool oneIsBright);

// counts[k] = countBrightPairs(row, partners[k], pairs, oneIsBright) for
// k < count: one row against several partners, each piece of it loaded once.
void countBrightPairsMany(const uint8_t *row, const uint8_t *const *partners, int count,
                          int64_t pairs, bool oneIsBright, uint64_t *counts);

}  // namespace qx
