// AVX2 form of the 8-bit gray bilinear interior: 8 output pixels per step,
// positions in 64-bit lanes, each pixel's two neighbour pairs fetched with one
// 32-bit gather per row and blended with vpmaddwd; identical results to the
// scalar blend (same weights, one rounding at the end).
#include <immintrin.h>

#include "turn_bilinear_avx2.h"
#include "qx_isa.h"

namespace qxk {
namespace {

// The low 32 bits of the 64-bit lanes of a (pixels 0..3) and b (4..7).
QX_TARGET_AVX2 inline __m256i lowHalves(__m256i a, __m256i b) {
    const __m256i mixed = _mm256_blend_epi32(a, _mm256_slli_epi64(b, 32), 0xAA);
    return _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

}  // namespace

QX_TARGET_AVX2 int32_t turnInteriorGrayAvx2(const uint8_t *pixels, int32_t stride,
                                            int64_t u, int64_t v, int64_t du,
                                            int64_t dv, int32_t count,
                                            uint8_t *out) {
    __m256i uA = _mm256_setr_epi64x(u, u + du, u + 2 * du, u + 3 * du);
    __m256i vA = _mm256_setr_epi64x(v, v + dv, v + 2 * dv, v + 3 * dv);
    __m256i uB = _mm256_add_epi64(uA, _mm256_set1_epi64x(4 * du));
    __m256i vB = _mm256_add_epi64(vA, _mm256_set1_epi64x(4 * dv));
    const __m256i du8 = _mm256_set1_epi64x(8 * du), dv8 = _mm256_set1_epi64x(8 * dv);
    const __m256i rowStride = _mm256_set1_epi32(stride);
    const __m256i byteMask = _mm256_set1_epi32(255);
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i half = _mm256_set1_epi32(32768);
    // Bytes 0 and 1 of each 32-bit lane into its two 16-bit halves.
    const __m256i spread = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                            0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const int *base = reinterpret_cast<const int *>(pixels);
    const int *below = reinterpret_cast<const int *>(pixels + stride);
    int32_t done = 0;
    for (; done + 8 <= count; done += 8) {
        // Interior positions are never negative, so logical shifts are floors.
        const __m256i ix = lowHalves(_mm256_srli_epi64(uA, 31), _mm256_srli_epi64(uB, 31));
        const __m256i iy = lowHalves(_mm256_srli_epi64(vA, 31), _mm256_srli_epi64(vB, 31));
        const __m256i fx = _mm256_and_si256(lowHalves(_mm256_srli_epi64(uA, 23), _mm256_srli_epi64(uB, 23)), byteMask);
        const __m256i fy = _mm256_and_si256(lowHalves(_mm256_srli_epi64(vA, 23), _mm256_srli_epi64(vB, 23)), byteMask);
        const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(iy, rowStride), ix);
        const __m256i upper = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, offset, 1), spread);
        const __m256i lower = _mm256_shuffle_epi8(_mm256_i32gather_epi32(below, offset, 1), spread);
        // (256 - fx) in the low half pairs with the left pixel, fx with the right.
        const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
        const __m256i top = _mm256_madd_epi16(upper, weights);
        const __m256i bottom = _mm256_madd_epi16(lower, weights);
        // top * (256 - fy) + bottom * fy, written as top * 256 + (bottom - top) * fy.
        const __m256i mixed = _mm256_add_epi32(_mm256_slli_epi32(top, 8),
                                               _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), fy));
        const __m256i value = _mm256_srli_epi32(_mm256_add_epi32(mixed, half), 16);
        const __m256i words = _mm256_packus_epi32(value, value);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
        const uint32_t second = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
        __builtin_memcpy(out + done, &first, 4);
        __builtin_memcpy(out + done + 4, &second, 4);
        uA = _mm256_add_epi64(uA, du8);
        uB = _mm256_add_epi64(uB, du8);
        vA = _mm256_add_epi64(vA, dv8);
        vB = _mm256_add_epi64(vB, dv8);
    }
    return done;
}

}  // namespace qxk

namespace qxk {

bool turnHasAvx2() {
    return qx::isaUses(qx::Isa::Avx2);
}

}  // namespace qxk
