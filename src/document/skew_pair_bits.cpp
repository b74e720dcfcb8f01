// Bright-pair counting on packed 1-bit rows: 64-bit words ANDed (1 bright)
// or NORed (0 bright) and counted; the hot loop is one load pair, one logic
// op and one population count per 64 pairs (POPCNT when the CPU has it, a
// bit-slice count otherwise), then whole bytes and the masked last byte.
#include "document/skew_pair_bits.h"

#include <cstring>

namespace qx {
namespace {

inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline unsigned brightBits(uint8_t a, uint8_t b, bool oneIsBright) {
    return static_cast<uint8_t>(oneIsBright ? a & b : ~(a | b));
}

struct HardwareCount {
    static uint64_t ones(uint64_t v) { return static_cast<uint64_t>(__builtin_popcountll(v)); }
};

struct SliceCount {
    static uint64_t ones(uint64_t v) {
        v -= (v >> 1) & 0x5555555555555555ull;
        v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return (v * 0x0101010101010101ull) >> 56;
    }
};

// Bit order inside a byte does not matter for a count; only the last
// partial byte is masked to its first (most significant) pairs % 8 pixels.
template <class Count, bool OneBright>
inline uint64_t countAll(const uint8_t *row, const uint8_t *partner, int64_t pairs) {
    const int64_t bytes = pairs / 8;
    uint64_t count = 0;
    int64_t b = 0;
    for (; b + 8 <= bytes; b += 8) {
        const uint64_t x = load64(row + b), y = load64(partner + b);
        count += Count::ones(OneBright ? x & y : ~(x | y));
    }
    for (; b < bytes; ++b) count += Count::ones(brightBits(row[b], partner[b], OneBright));
    const int tail = static_cast<int>(pairs % 8);
    if (tail != 0) {
        const unsigned mask = (0xFFu << (8 - tail)) & 0xFFu;
        count += Count::ones(brightBits(row[bytes], partner[bytes], OneBright) & mask);
    }
    return count;
}

__attribute__((target("popcnt"))) uint64_t countHardware(const uint8_t *row, const uint8_t *partner,
                                                         int64_t pairs, bool oneIsBright) {
    return oneIsBright ? countAll<HardwareCount, true>(row, partner, pairs)
                       : countAll<HardwareCount, false>(row, partner, pairs);
}

uint64_t countSliced(const uint8_t *row, const uint8_t *partner, int64_t pairs, bool oneIsBright) {
    return oneIsBright ? countAll<SliceCount, true>(row, partner, pairs)
                       : countAll<SliceCount, false>(row, partner, pairs);
}

bool detectPopcnt() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt");
}

const bool kHasPopcnt = detectPopcnt();

}  // namespace

uint64_t countBrightPairsPlain(const uint8_t *row, const uint8_t *partner, int64_t pairs,
                               bool oneIsBright, const uint8_t *bitCounts) {
    if (pairs <= 0) return 0;
    uint64_t count = 0;
    const int64_t bytes = pairs / 8;
    for (int64_t b = 0; b < bytes; ++b) count += bitCounts[brightBits(row[b], partner[b], oneIsBright)];
    const int tail = static_cast<int>(pairs % 8);
    if (tail != 0) {
        const unsigned mask = (0xFFu << (8 - tail)) & 0xFFu;
        count += bitCounts[brightBits(row[bytes], partner[bytes], oneIsBright) & mask];
    }
    return count;
}

uint64_t countBrightPairs(const uint8_t *row, const uint8_t *partner, int64_t pairs,
                          bool oneIsBright) {
    if (pairs <= 0) return 0;
    return kHasPopcnt ? countHardware(row, partner, pairs, oneIsBright)
                      : countSliced(row, partner, pairs, oneIsBright);
}

}  // namespace qx
