// Luminance products for the skew search. With AVX2 the hot loop widens 32
// bytes to 16-bit lanes and multiply-adds pairs (vpmaddwd) into 32-bit lanes,
// a row piece widened once for up to 4 partners (a partner piece once for
// two rows when two rows share their partners); with AVX-512 (BW) the same
// 64 pairs per step for up to 8 partners (4 for two rows), the last step by
// masked loads; otherwise a 32-bit scalar sum that the compiler vectorises. Blocks of 65536 products keep every
// 32-bit lane exact; blocks are summed in 64 bits.
#include "document/skew_pair_luma.h"

#include <immintrin.h>

#include <algorithm>
#include <utility>
#include "qx_isa.h"

namespace qx {
namespace {

constexpr int64_t kBlock = 65536;  // 65536 * 65025 < 2^32

inline uint32_t blockSum(const uint8_t *__restrict row, const uint8_t *__restrict partner,
                         int64_t n) {
    uint32_t sum = 0;
    for (int64_t x = 0; x < n; ++x) sum += static_cast<uint32_t>(row[x]) * partner[x];
    return sum;
}

uint64_t sumPortable(const uint8_t *row, const uint8_t *partner, int64_t pairs) {
    uint64_t total = 0;
    for (int64_t x = 0; x < pairs; x += kBlock)
        total += blockSum(row + x, partner + x, std::min(kBlock, pairs - x));
    return total;
}

QX_TARGET_AVX2 inline __m256i widenLow(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

QX_TARGET_AVX2 inline __m256i widenHigh(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)));
}

QX_TARGET_AVX2 inline uint64_t laneTotal(__m256i acc) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), acc);
    uint64_t total = 0;
    for (const uint32_t lane : lanes) total += lane;
    return total;
}

// G partners against one row, 32 pairs per step; the pairs % 32 tail in scalar.
template <int G>
QX_TARGET_AVX2 void sumGroupAvx2(const uint8_t *row, const uint8_t *const *partners,
                                 int64_t pairs, uint64_t *sums) {
    uint64_t total[G] = {};
    int64_t x = 0;
    while (pairs - x >= 32) {
        // Each lane takes 4 products per step: 2048 steps stay below 2^32.
        const int64_t end = x + std::min<int64_t>((pairs - x) / 32, kBlock / 32) * 32;
        __m256i acc[G];
        for (int g = 0; g < G; ++g) acc[g] = _mm256_setzero_si256();
        for (; x < end; x += 32) {
            const __m256i alo = widenLow(row + x), ahi = widenHigh(row + x);
            for (int g = 0; g < G; ++g) {
                acc[g] = _mm256_add_epi32(acc[g], _mm256_madd_epi16(alo, widenLow(partners[g] + x)));
                acc[g] = _mm256_add_epi32(acc[g], _mm256_madd_epi16(ahi, widenHigh(partners[g] + x)));
            }
        }
        for (int g = 0; g < G; ++g) total[g] += laneTotal(acc[g]);
    }
    for (int g = 0; g < G; ++g) sums[g] = total[g] + blockSum(row + x, partners[g] + x, pairs - x);
}

QX_TARGET_AVX2 uint64_t sumAvx2(const uint8_t *row, const uint8_t *partner,
                                int64_t pairs) {
    uint64_t sum = 0;
    sumGroupAvx2<1>(row, &partner, pairs, &sum);
    return sum;
}

QX_TARGET_AVX2 void sumManyAvx2(const uint8_t *row, const uint8_t *const *partners,
                                int count, int64_t pairs, uint64_t *sums) {
    int k = 0;
    for (; k + 4 <= count; k += 4) sumGroupAvx2<4>(row, partners + k, pairs, sums + k);
    switch (count - k) {
    case 3: sumGroupAvx2<3>(row, partners + k, pairs, sums + k); return;
    case 2: sumGroupAvx2<2>(row, partners + k, pairs, sums + k); return;
    case 1: sumGroupAvx2<1>(row, partners + k, pairs, sums + k); return;
    default: return;
    }
}

// Rows A and B against G partners, 32 pairs per step; tails in scalar.
template <int G>
QX_TARGET_AVX2 void sumTwoRowsGroupAvx2(const uint8_t *rowA, const uint8_t *rowB,
                                        const uint8_t *const *partners,
                                        int64_t pairs, uint64_t *sumsA,
                                        uint64_t *sumsB) {
    uint64_t totalA[G] = {}, totalB[G] = {};
    int64_t x = 0;
    while (pairs - x >= 32) {
        const int64_t end = x + std::min<int64_t>((pairs - x) / 32, kBlock / 32) * 32;
        __m256i accA[G], accB[G];
        for (int g = 0; g < G; ++g) accA[g] = accB[g] = _mm256_setzero_si256();
        for (; x < end; x += 32) {
            const __m256i alo = widenLow(rowA + x), ahi = widenHigh(rowA + x);
            const __m256i blo = widenLow(rowB + x), bhi = widenHigh(rowB + x);
            for (int g = 0; g < G; ++g) {
                const __m256i plo = widenLow(partners[g] + x), phi = widenHigh(partners[g] + x);
                accA[g] = _mm256_add_epi32(accA[g], _mm256_madd_epi16(alo, plo));
                accA[g] = _mm256_add_epi32(accA[g], _mm256_madd_epi16(ahi, phi));
                accB[g] = _mm256_add_epi32(accB[g], _mm256_madd_epi16(blo, plo));
                accB[g] = _mm256_add_epi32(accB[g], _mm256_madd_epi16(bhi, phi));
            }
        }
        for (int g = 0; g < G; ++g) {
            totalA[g] += laneTotal(accA[g]);
            totalB[g] += laneTotal(accB[g]);
        }
    }
    for (int g = 0; g < G; ++g) {
        sumsA[g] = totalA[g] + blockSum(rowA + x, partners[g] + x, pairs - x);
        sumsB[g] = totalB[g] + blockSum(rowB + x, partners[g] + x, pairs - x);
    }
}

QX_TARGET_AVX2 void sumTwoRowsAvx2(const uint8_t *rowA, const uint8_t *rowB,
                                   const uint8_t *const *partners, int count,
                                   int64_t pairs, uint64_t *sumsA, uint64_t *sumsB) {
    int k = 0;
    for (; k + 4 <= count; k += 4)
        sumTwoRowsGroupAvx2<4>(rowA, rowB, partners + k, pairs, sumsA + k, sumsB + k);
    switch (count - k) {
    case 3: sumTwoRowsGroupAvx2<3>(rowA, rowB, partners + k, pairs, sumsA + k, sumsB + k); return;
    case 2: sumTwoRowsGroupAvx2<2>(rowA, rowB, partners + k, pairs, sumsA + k, sumsB + k); return;
    case 1: sumTwoRowsGroupAvx2<1>(rowA, rowB, partners + k, pairs, sumsA + k, sumsB + k); return;
    default: return;
    }
}


// 64 pairs a step: 32 bytes at a time widened to 16-bit lanes and
// multiply-added into 32-bit lanes; a step's bytes past `pairs` masked off.
struct Wide512 {
    __m512i lo, hi;
};

QX_TARGET_AVX512 inline Wide512 widen512(const uint8_t *p, __mmask64 keep) {
    const __mmask32 low = static_cast<__mmask32>(keep), high = static_cast<__mmask32>(keep >> 32);
    return {_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(low, p)),
            _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(high, p + 32))};
}

QX_TARGET_AVX512 inline __m512i madd512(__m512i acc, const Wide512 &a, const Wide512 &b) {
    return _mm512_add_epi32(acc, _mm512_add_epi32(_mm512_madd_epi16(a.lo, b.lo), _mm512_madd_epi16(a.hi, b.hi)));
}

QX_TARGET_AVX512 inline void maddTwo(__m512i &accA, __m512i &accB, const Wide512 &a, const Wide512 &b,
                                     const Wide512 &q) {
    accA = madd512(accA, a, q);
    accB = madd512(accB, b, q);
}

// 32-bit lane sums added into 64-bit lanes.
QX_TARGET_AVX512 inline __m512i widenSums(__m512i wide, __m512i acc) {
    const __m512i low = _mm512_and_si512(acc, _mm512_set1_epi64(0xFFFFFFFF));
    // (The zero-masked shift with every lane kept: GCC 12's plain form warns
    // of an undefined source.)
    return _mm512_add_epi64(wide, _mm512_add_epi64(low, _mm512_maskz_srli_epi64(0xFF, acc, 32)));
}

QX_TARGET_AVX512 inline uint64_t wideTotal(__m512i wide) {
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, wide);
    uint64_t total = 0;
    for (const uint64_t lane : lanes) total += lane;
    return total;
}

QX_TARGET_AVX512 inline __mmask64 stepMask(int64_t left) {
    return left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
}

// Rows A (and B when TwoRows) against the partners g..., 64 pairs per step;
// each lane takes 4 products a step, so blocks of 1024 steps stay exact in
// 32 bits. Accumulators are named by constant indices, so that they stay in
// registers.
template <bool TwoRows, int... g>
QX_TARGET_AVX512 void sumGroupAvx512(std::integer_sequence<int, g...>, const uint8_t *rowA,
                                     const uint8_t *rowB, const uint8_t *const *partners,
                                     int64_t pairs, uint64_t *sumsA, uint64_t *sumsB) {
    constexpr int G = sizeof...(g);
    const uint8_t *const p[] = {partners[g]...};
    __m512i wideA[G] = {}, wideB[G] = {};
    for (int64_t x = 0; x < pairs;) {
        const int64_t end = std::min(pairs, x + kBlock);
        __m512i accA[G] = {}, accB[G] = {};
        for (; x < end; x += 64) {
            const __mmask64 keep = stepMask(end - x);
            const Wide512 a = widen512(rowA + x, keep);
            if constexpr (TwoRows) {
                const Wide512 b = widen512(rowB + x, keep);
                (maddTwo(accA[g], accB[g], a, b, widen512(p[g] + x, keep)), ...);
            } else {
                ((accA[g] = madd512(accA[g], a, widen512(p[g] + x, keep))), ...);
            }
        }
        ((wideA[g] = widenSums(wideA[g], accA[g])), ...);
        if constexpr (TwoRows) ((wideB[g] = widenSums(wideB[g], accB[g])), ...);
    }
    ((sumsA[g] = wideTotal(wideA[g])), ...);
    if constexpr (TwoRows) ((sumsB[g] = wideTotal(wideB[g])), ...);
}

// Groups of `Most` partners, then the rest as one group.
template <bool TwoRows, int Most, int... rest>
QX_TARGET_AVX512 void sumManyAvx512(std::integer_sequence<int, rest...>, const uint8_t *rowA,
                                    const uint8_t *rowB, const uint8_t *const *partners,
                                    int count, int64_t pairs, uint64_t *sumsA, uint64_t *sumsB) {
    int k = 0;
    for (; k + Most <= count; k += Most)
        sumGroupAvx512<TwoRows>(std::make_integer_sequence<int, Most>{}, rowA, rowB, partners + k,
                                pairs, sumsA + k, TwoRows ? sumsB + k : nullptr);
    const int left = count - k;
    // One call for the group size that is left (1 .. Most - 1).
    ((left == rest + 1 ? sumGroupAvx512<TwoRows>(std::make_integer_sequence<int, rest + 1>{}, rowA, rowB,
                                                 partners + k, pairs, sumsA + k,
                                                 TwoRows ? sumsB + k : nullptr)
                       : void()),
     ...);
}

}  // namespace

uint64_t sumLumaProducts(const uint8_t *row, const uint8_t *partner, int64_t pairs) {
    if (pairs <= 0) return 0;
    if (isaUses(Isa::Avx512)) {
        uint64_t sum = 0;
        sumGroupAvx512<false>(std::make_integer_sequence<int, 1>{}, row, nullptr, &partner, pairs, &sum,
                              nullptr);
        return sum;
    }
    return isaUses(Isa::Avx2) ? sumAvx2(row, partner, pairs) : sumPortable(row, partner, pairs);
}

void sumLumaProductsMany(const uint8_t *row, const uint8_t *const *partners, int count,
                         int64_t pairs, uint64_t *sums) {
    if (pairs <= 0) {
        std::fill(sums, sums + std::max(count, 0), uint64_t{0});
        return;
    }
    if (isaUses(Isa::Avx512)) {
        sumManyAvx512<false, 8>(std::make_integer_sequence<int, 7>{}, row, nullptr, partners, count, pairs,
                                sums, nullptr);
        return;
    }
    if (isaUses(Isa::Avx2)) {
        sumManyAvx2(row, partners, count, pairs, sums);
        return;
    }
    for (int k = 0; k < count; ++k) sums[k] = sumPortable(row, partners[k], pairs);
}

void sumLumaProductsTwoRows(const uint8_t *rowA, const uint8_t *rowB,
                            const uint8_t *const *partners, int count, int64_t pairs,
                            uint64_t *sumsA, uint64_t *sumsB) {
    if (pairs <= 0) {
        std::fill(sumsA, sumsA + std::max(count, 0), uint64_t{0});
        std::fill(sumsB, sumsB + std::max(count, 0), uint64_t{0});
        return;
    }
    if (isaUses(Isa::Avx512)) {
        sumManyAvx512<true, 8>(std::make_integer_sequence<int, 7>{}, rowA, rowB, partners, count, pairs,
                               sumsA, sumsB);
        return;
    }
    if (isaUses(Isa::Avx2)) {
        sumTwoRowsAvx2(rowA, rowB, partners, count, pairs, sumsA, sumsB);
        return;
    }
    for (int k = 0; k < count; ++k) {
        sumsA[k] = sumPortable(rowA, partners[k], pairs);
        sumsB[k] = sumPortable(rowB, partners[k], pairs);
    }
}

}  // namespace qx
