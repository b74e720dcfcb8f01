// Luminance products for the skew search. With AVX2 the hot loop widens 32
// bytes to 16-bit lanes and multiply-adds pairs (vpmaddwd) into 32-bit lanes,
// a row piece widened once for up to 4 partners (a partner piece once for
// two rows when two rows share their partners); otherwise a 32-bit scalar
// sum that the compiler vectorises. Blocks of 65536 products keep every
// 32-bit lane exact; blocks are summed in 64 bits.
#include "document/skew_pair_luma.h"

#include <immintrin.h>

#include <algorithm>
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


}  // namespace

uint64_t sumLumaProducts(const uint8_t *row, const uint8_t *partner, int64_t pairs) {
    if (pairs <= 0) return 0;
    return isaUses(Isa::Avx2) ? sumAvx2(row, partner, pairs) : sumPortable(row, partner, pairs);
}

void sumLumaProductsMany(const uint8_t *row, const uint8_t *const *partners, int count,
                         int64_t pairs, uint64_t *sums) {
    if (pairs <= 0) {
        std::fill(sums, sums + std::max(count, 0), uint64_t{0});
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
