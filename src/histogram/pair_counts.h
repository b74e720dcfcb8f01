// Counting bytes two at a time into a pair table of 64 Ki counters, the hot
// loop of large histograms: one increment per pair of neighbours, O(n / 2).
// Shared by the span kernels and the colour-value loops that feed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qx {

constexpr int kPairSplitCount = 8;  // interleaved sub-histograms beside the pair table
using SplitBins = uint32_t[kPairSplitCount][256];

// How far ahead the pair loops ask for the pixels they will read, without
// keeping them in the outer caches: streamed pixels would otherwise push the
// pair table (256 KiB) out of the second-level cache.
constexpr size_t kPrefetchAhead = 3072;

// n bytes counted two at a time into the pair table (index: first value in
// the low byte); an odd last byte goes to the sub-histograms. A block of 64
// equal bytes (flat areas) is added to the sub-histograms at once: counted by
// pairs it would be 32 increments of one counter, each waiting on the last.
// Streamed: v is a row in memory (asked for ahead), not a buffer in cache.
template <bool Streamed>
inline void addPairBytes(uint32_t *pairs, SplitBins &bins, const uint8_t *v, size_t n) {
    constexpr uint64_t kEveryByte = 0x0101010101010101u;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        if constexpr (Streamed) __builtin_prefetch(v + i + kPrefetchAhead, 0, 0);
        uint64_t w[8];
        std::memcpy(w, v + i, 64);
        uint64_t differ = w[0] ^ (w[0] & 0xFF) * kEveryByte;
        for (int k = 1; k < 8; ++k) differ |= w[k] ^ w[0];
        if (differ == 0) {
            bins[0][w[0] & 0xFF] += 64;
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            ++pairs[w[k] & 0xFFFF];
            ++pairs[(w[k] >> 16) & 0xFFFF];
            ++pairs[(w[k] >> 32) & 0xFFFF];
            ++pairs[w[k] >> 48];
        }
    }
    for (; i + 2 <= n; i += 2) ++pairs[v[i] | static_cast<uint32_t>(v[i + 1]) << 8];
    if (i < n) ++bins[0][v[i]];
}

}  // namespace qx
