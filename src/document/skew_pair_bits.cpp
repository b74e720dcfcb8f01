// Bright-pair counting on packed 1-bit rows: 64-bit words ANDed (1 bright)
// or NORed (0 bright) and counted; the hot loop is one load pair, one logic
// op and one population count per 64 pairs (POPCNT when the CPU has it, a
// bit-slice count otherwise), then whole bytes and the masked last byte.
// With AVX2, 256 pairs per step for up to 4 partners of one row: nibble
// table counts (vpshufb) summed in bytes, widened (vpsadbw) every 31 steps.
// With AVX-512 (VPOPCNTDQ), 512 pairs per step for up to 8 partners, one
// 64-bit population count per lane, the last bytes by a masked load.
#include "document/skew_pair_bits.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include "qx_isa.h"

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

QX_TARGET_POPCNT uint64_t countHardware(const uint8_t *row, const uint8_t *partner,
                                        int64_t pairs, bool oneIsBright) {
    return oneIsBright ? countAll<HardwareCount, true>(row, partner, pairs)
                       : countAll<HardwareCount, false>(row, partner, pairs);
}

uint64_t countSliced(const uint8_t *row, const uint8_t *partner, int64_t pairs, bool oneIsBright) {
    return oneIsBright ? countAll<SliceCount, true>(row, partner, pairs)
                       : countAll<SliceCount, false>(row, partner, pairs);
}

// Bright pixels of 32 byte pairs, counted per byte (0..8 each).
template <bool OneBright>
QX_TARGET_AVX2 inline __m256i brightCounts(__m256i a, __m256i b) {
    const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                             0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i v = OneBright ? _mm256_and_si256(a, b)
                                : _mm256_xor_si256(_mm256_or_si256(a, b), _mm256_set1_epi8(-1));
    const __m256i lo = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(v, low));
    const __m256i hi = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
    return _mm256_add_epi8(lo, hi);
}

QX_TARGET_AVX2 inline uint64_t quadTotal(__m256i v) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// G partners against one row, 32 bytes per step; the rest of the bytes and
// the masked last byte by the word loop.
template <int G, bool OneBright>
QX_TARGET_AVX2_POPCNT void countGroupAvx2(const uint8_t *row,
                                          const uint8_t *const *partners,
                                          int64_t pairs, uint64_t *counts) {
    const int64_t chunks = pairs / 256;
    __m256i wide[G];
    for (int g = 0; g < G; ++g) wide[g] = _mm256_setzero_si256();
    for (int64_t c = 0; c < chunks;) {
        const int64_t end = std::min<int64_t>(chunks, c + 31);  // 31 * 8 fits a byte
        __m256i bytes[G];
        for (int g = 0; g < G; ++g) bytes[g] = _mm256_setzero_si256();
        for (; c < end; ++c) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 32 * c));
            for (int g = 0; g < G; ++g) {
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(partners[g] + 32 * c));
                bytes[g] = _mm256_add_epi8(bytes[g], brightCounts<OneBright>(a, b));
            }
        }
        for (int g = 0; g < G; ++g)
            wide[g] = _mm256_add_epi64(wide[g], _mm256_sad_epu8(bytes[g], _mm256_setzero_si256()));
    }
    const int64_t done = 32 * chunks;
    for (int g = 0; g < G; ++g)
        counts[g] = quadTotal(wide[g]) +
                    countAll<HardwareCount, OneBright>(row + done, partners[g] + done, pairs - 8 * done);
}

template <bool OneBright>
QX_TARGET_AVX2_POPCNT void countManyAvx2(const uint8_t *row,
                                         const uint8_t *const *partners, int count,
                                         int64_t pairs, uint64_t *counts) {
    int k = 0;
    for (; k + 4 <= count; k += 4) countGroupAvx2<4, OneBright>(row, partners + k, pairs, counts + k);
    switch (count - k) {
    case 3: countGroupAvx2<3, OneBright>(row, partners + k, pairs, counts + k); return;
    case 2: countGroupAvx2<2, OneBright>(row, partners + k, pairs, counts + k); return;
    case 1: countGroupAvx2<1, OneBright>(row, partners + k, pairs, counts + k); return;
    default: return;
    }
}

// The totals of eight vectors of 64-bit lane counts, lane g of the result
// the total of v[g]: pairs of vectors folded three times. (The zero-masked
// forms with every lane kept: GCC 12's plain forms warn of an undefined
// source.)
QX_TARGET_AVX512 inline __m512i pairFold(__m512i a, __m512i b) {
    return _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, a, b),
                            _mm512_maskz_unpackhi_epi64(0xFF, a, b));
}

QX_TARGET_AVX512 inline __m512i laneFold(__m512i a, __m512i b) {
    return _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, a, b, 0x88),
                            _mm512_maskz_shuffle_i64x2(0xFF, a, b, 0xDD));
}

QX_TARGET_AVX512 inline __m512i octTotals(const __m512i *v) {
    return laneFold(laneFold(pairFold(v[0], v[1]), pairFold(v[2], v[3])),
                    laneFold(pairFold(v[4], v[5]), pairFold(v[6], v[7])));
}

// Bright pixels of 64 byte pairs, as bits.
template <bool OneBright>
QX_TARGET_AVX512 inline __m512i brightBits512(__m512i a, __m512i b) {
    return OneBright ? _mm512_and_si512(a, b) : _mm512_ternarylogic_epi64(a, b, b, 0x01);  // ~(a | b)
}

// Bright pixels of 64 byte pairs at p[0..63] against `a`, bytes outside
// `keep` counting none.
template <bool OneBright>
QX_TARGET_AVX512 inline __m512i brightCounts512(__m512i a, const uint8_t *p, __mmask64 keep) {
    const __m512i v = brightBits512<OneBright>(a, _mm512_maskz_loadu_epi8(keep, p));
    return _mm512_popcnt_epi64(OneBright ? v : _mm512_maskz_mov_epi8(keep, v));
}

// The partners g... (at most 8) against one row, 64 bytes per step into
// 64-bit lane counts; the last step's bytes past the row end masked off,
// the masked last byte in scalar. Every accumulator is named by a constant
// index, so that all of them stay in registers.
template <bool OneBright, int... g>
QX_TARGET_AVX512 void countGroupAvx512(std::integer_sequence<int, g...>, const uint8_t *row,
                                       const uint8_t *const *partners, int64_t pairs,
                                       uint64_t *counts) {
    const int64_t bytes = pairs / 8;
    const uint8_t *const p[] = {partners[g]...};
    __m512i acc[8] = {};
    for (int64_t b = 0; b < bytes; b += 64) {
        const __mmask64 keep = bytes - b >= 64 ? ~__mmask64{0} : (__mmask64{1} << (bytes - b)) - 1;
        const __m512i a = _mm512_maskz_loadu_epi8(keep, row + b);
        ((acc[g] = _mm512_add_epi64(acc[g], brightCounts512<OneBright>(a, p[g] + b, keep))), ...);
    }
    alignas(64) uint64_t totals[8];
    _mm512_store_si512(totals, octTotals(acc));
    const int tail = static_cast<int>(pairs % 8);
    const unsigned mask = (0xFFu << (8 - tail)) & 0xFFu;
    ((counts[g] = totals[g]), ...);
    if (tail != 0)
        ((counts[g] += static_cast<uint64_t>(
              __builtin_popcount(brightBits(row[bytes], p[g][bytes], OneBright) & mask))),
         ...);
}

template <int G, bool OneBright>
QX_TARGET_AVX512 inline void countGroupAvx512(const uint8_t *row, const uint8_t *const *partners,
                                              int64_t pairs, uint64_t *counts) {
    countGroupAvx512<OneBright>(std::make_integer_sequence<int, G>{}, row, partners, pairs, counts);
}

template <bool OneBright>
QX_TARGET_AVX512 void countManyAvx512(const uint8_t *row, const uint8_t *const *partners,
                                      int count, int64_t pairs, uint64_t *counts) {
    int k = 0;
    for (; k + 8 <= count; k += 8) countGroupAvx512<8, OneBright>(row, partners + k, pairs, counts + k);
    const uint8_t *const *rest = partners + k;
    uint64_t *out = counts + k;
    switch (count - k) {
    case 7: countGroupAvx512<7, OneBright>(row, rest, pairs, out); return;
    case 6: countGroupAvx512<6, OneBright>(row, rest, pairs, out); return;
    case 5: countGroupAvx512<5, OneBright>(row, rest, pairs, out); return;
    case 4: countGroupAvx512<4, OneBright>(row, rest, pairs, out); return;
    case 3: countGroupAvx512<3, OneBright>(row, rest, pairs, out); return;
    case 2: countGroupAvx512<2, OneBright>(row, rest, pairs, out); return;
    case 1: countGroupAvx512<1, OneBright>(row, rest, pairs, out); return;
    default: return;
    }
}

}  // namespace

uint64_t countBrightPairs(const uint8_t *row, const uint8_t *partner, int64_t pairs,
                          bool oneIsBright) {
    if (pairs <= 0) return 0;
    if (isaUses(Isa::Avx512)) {
        uint64_t count = 0;
        if (oneIsBright) countGroupAvx512<1, true>(row, &partner, pairs, &count);
        else countGroupAvx512<1, false>(row, &partner, pairs, &count);
        return count;
    }
    return isaUses(Isa::Sse4) ? countHardware(row, partner, pairs, oneIsBright)
                      : countSliced(row, partner, pairs, oneIsBright);
}

void countBrightPairsMany(const uint8_t *row, const uint8_t *const *partners, int count,
                          int64_t pairs, bool oneIsBright, uint64_t *counts) {
    if (pairs <= 0) {
        std::fill(counts, counts + std::max(count, 0), uint64_t{0});
        return;
    }
    if (isaUses(Isa::Avx512)) {
        if (oneIsBright) countManyAvx512<true>(row, partners, count, pairs, counts);
        else countManyAvx512<false>(row, partners, count, pairs, counts);
        return;
    }
    if (isaUses(Isa::Avx2)) {
        if (oneIsBright) countManyAvx2<true>(row, partners, count, pairs, counts);
        else countManyAvx2<false>(row, partners, count, pairs, counts);
        return;
    }
    for (int k = 0; k < count; ++k) counts[k] = countBrightPairs(row, partners[k], pairs, oneIsBright);
}

}  // namespace qx
