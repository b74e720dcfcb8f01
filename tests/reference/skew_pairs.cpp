// Plain pair sums of the skew search: one multiply-add per luminance pair,
// one bit-count lookup per byte of 1-bit pairs. O(pairs).
#include "reference/skew_pairs.h"

namespace qx {
namespace {

inline unsigned brightBits(uint8_t a, uint8_t b, bool oneIsBright) {
    return static_cast<uint8_t>(oneIsBright ? a & b : ~(a | b));
}

}  // namespace

uint64_t sumLumaProductsPlain(const uint8_t *row, const uint8_t *partner, int64_t pairs) {
    uint64_t sum = 0;
    for (int64_t x = 0; x < pairs; ++x) sum += static_cast<uint64_t>(row[x]) * partner[x];
    return sum;
}

uint64_t countBrightPairsPlain(const uint8_t *row, const uint8_t *partner, int64_t pairs,
                               bool oneIsBright, const uint8_t *bitCounts) {
    if (pairs <= 0) return 0;
    uint64_t count = 0;
    const int64_t bytes = pairs / 8;
    for (int64_t b = 0; b < bytes; ++b)
        count += bitCounts[brightBits(row[b], partner[b], oneIsBright)];
    const int tail = static_cast<int>(pairs % 8);
    if (tail != 0) {
        const unsigned mask = (0xFFu << (8 - tail)) & 0xFFu;
        count += bitCounts[brightBits(row[bytes], partner[bytes], oneIsBright) & mask];
    }
    return count;
}

}  // namespace qx
