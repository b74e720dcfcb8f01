// Luminance products for the skew search. With AVX2 the hot loop widens 32
// bytes to 16-bit lanes and multiply-adds pairs (vpmaddwd) into 32-bit lanes;
// otherwise a 32-bit scalar sum that the compiler vectorises. Blocks of 65536
// products keep every 32-bit lane exact; blocks are summed in 64 bits.
#include "document/skew_pair_luma.h"

#include <immintrin.h>

#include <algorithm>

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

__attribute__((target("avx2"))) uint64_t sumAvx2(const uint8_t *row, const uint8_t *partner,
                                                 int64_t pairs) {
    uint64_t total = 0;
    int64_t x = 0;
    while (pairs - x >= 32) {
        // Each lane takes 4 products per step: 2048 steps stay below 2^32.
        const int64_t end = x + std::min<int64_t>((pairs - x) / 32, kBlock / 32) * 32;
        __m256i acc = _mm256_setzero_si256();
        for (; x < end; x += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(partner + x));
            const __m256i alo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a));
            const __m256i ahi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1));
            const __m256i blo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b));
            const __m256i bhi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(alo, blo));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(ahi, bhi));
        }
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), acc);
        for (const uint32_t lane : lanes) total += lane;
    }
    return total + blockSum(row + x, partner + x, pairs - x);
}

bool detectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool kHasAvx2 = detectAvx2();

}  // namespace

uint64_t sumLumaProductsPlain(const uint8_t *row, const uint8_t *partner, int64_t pairs) {
    uint64_t sum = 0;
    for (int64_t x = 0; x < pairs; ++x) sum += static_cast<uint64_t>(row[x]) * partner[x];
    return sum;
}

uint64_t sumLumaProducts(const uint8_t *row, const uint8_t *partner, int64_t pairs) {
    if (pairs <= 0) return 0;
    return kHasAvx2 ? sumAvx2(row, partner, pairs) : sumPortable(row, partner, pairs);
}

}  // namespace qx
