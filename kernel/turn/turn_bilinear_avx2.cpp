// AVX2 forms of the bilinear interior: 8-bit gray 8 output pixels per step,
// each pixel's two neighbour pairs fetched with one 32-bit gather per row;
// 3- and 4-byte colour 4 pixels per step, each pixel's neighbours with one
// 64-bit gather per row. Positions in 64-bit lanes, blends with vpmaddwd;
// identical results to the scalar blend (same weights, one rounding at the
// end).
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

namespace {

// Bytes of each 8-byte fetch (left pixel, right pixel) paired by channel for
// vpmaddwd: 32 bits a0 b0 a1 b1 a2 b2 a3 b3; 24 bits the same with the fourth
// channel 0.
alignas(32) constexpr int8_t kPair32[32] = {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                            0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};
alignas(32) constexpr int8_t kPair24[32] = {0, 3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1,
                                            0, 3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1};
// Four 4-byte pixels to four 3-byte pixels.
alignas(16) constexpr int8_t kPack24[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1};

// The low 32 bits of each 64-bit lane.
QX_TARGET_AVX2 inline __m128i lowHalves4(__m256i a) {
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// Channels of pixels `first` and first + 1 of a fetch (8 bytes a pixel,
// bytes paired), widened to 16-bit lanes.
template <int Half>
QX_TARGET_AVX2 inline __m256i widenPairs(__m256i paired) {
    return _mm256_cvtepu8_epi16(Half == 0 ? _mm256_castsi256_si128(paired)
                                          : _mm256_extracti128_si256(paired, 1));
}

// One 32-bit value per pixel, repeated over the four channel lanes of pixels
// 2 * Half and 2 * Half + 1.
template <int Half>
QX_TARGET_AVX2 inline __m256i perChannel(__m128i perPixel) {
    const __m256i pick = Half == 0 ? _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)
                                   : _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(perPixel), pick);
}

// The blend of two pixels' four channels: (top (256 - fy) + bottom fy + 32768) >> 16
// with top and bottom the horizontal blends, as the scalar form rounds.
template <int Half>
QX_TARGET_AVX2 inline __m256i blendHalf(__m256i upper, __m256i lower, __m128i wx, __m128i fy) {
    const __m256i weights = perChannel<Half>(wx);
    const __m256i top = _mm256_madd_epi16(widenPairs<Half>(upper), weights);
    const __m256i bottom = _mm256_madd_epi16(widenPairs<Half>(lower), weights);
    const __m256i mixed = _mm256_add_epi32(
        _mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), perChannel<Half>(fy)));
    return _mm256_srli_epi32(_mm256_add_epi32(mixed, _mm256_set1_epi32(32768)), 16);
}

inline long long load64(const uint8_t *p) {
    long long v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Interior of 3- or 4-byte pixels: 4 output pixels per step, each pixel's
// left and right neighbours fetched with one 64-bit load per source row.
template <int B>
QX_TARGET_AVX2 int32_t interiorBytesAvx2(const uint8_t *pixels, int32_t stride, int64_t u,
                                         int64_t v, int64_t du, int64_t dv, int32_t count,
                                         uint8_t *out) {
    __m256i uA = _mm256_setr_epi64x(u, u + du, u + 2 * du, u + 3 * du);
    __m256i vA = _mm256_setr_epi64x(v, v + dv, v + 2 * dv, v + 3 * dv);
    const __m256i du4 = _mm256_set1_epi64x(4 * du), dv4 = _mm256_set1_epi64x(4 * dv);
    const __m128i byteMask = _mm_set1_epi32(255), full = _mm_set1_epi32(256);
    const __m256i pair = _mm256_load_si256(reinterpret_cast<const __m256i *>(B == 4 ? kPair32 : kPair24));
    const __m128i pack24 = _mm_load_si128(reinterpret_cast<const __m128i *>(kPack24));
    const uint8_t *below = pixels + stride;
    int64_t su = u, sv = v;
    int32_t done = 0;
    for (; done + 4 <= count; done += 4) {
        // Interior positions are never negative, so logical shifts are floors.
        // Plain loads of each pixel's neighbour pair beat gathers here.
        size_t at[4];
        for (int k = 0; k < 4; ++k, su += du, sv += dv)
            at[k] = static_cast<size_t>(sv >> 31) * static_cast<size_t>(stride) +
                    static_cast<size_t>(su >> 31) * B;
        const __m256i upper = _mm256_shuffle_epi8(
            _mm256_setr_epi64x(load64(pixels + at[0]), load64(pixels + at[1]),
                               load64(pixels + at[2]), load64(pixels + at[3])),
            pair);
        const __m256i lower = _mm256_shuffle_epi8(
            _mm256_setr_epi64x(load64(below + at[0]), load64(below + at[1]),
                               load64(below + at[2]), load64(below + at[3])),
            pair);
        const __m128i fx = _mm_and_si128(lowHalves4(_mm256_srli_epi64(uA, 23)), byteMask);
        const __m128i fy = _mm_and_si128(lowHalves4(_mm256_srli_epi64(vA, 23)), byteMask);
        // (256 - fx) in the low half pairs with the left pixel, fx with the right.
        const __m128i wx = _mm_or_si128(_mm_sub_epi32(full, fx), _mm_slli_epi32(fx, 16));
        const __m256i first = blendHalf<0>(upper, lower, wx, fy);   // pixels 0, 1
        const __m256i second = blendHalf<1>(upper, lower, wx, fy);  // pixels 2, 3
        // Lanes: pixels 0 and 2, then 1 and 3; put back in order.
        const __m256i words = _mm256_packus_epi32(first, second);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i ordered = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5)));
        if (B == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * done), ordered);
        } else {
            const __m128i packed = _mm_shuffle_epi8(ordered, pack24);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * done), packed);
            const uint32_t last = static_cast<uint32_t>(_mm_extract_epi32(packed, 2));
            __builtin_memcpy(out + 3 * done + 8, &last, 4);
        }
        uA = _mm256_add_epi64(uA, du4);
        vA = _mm256_add_epi64(vA, dv4);
    }
    return done;
}

}  // namespace

int32_t turnInterior24Avx2(const uint8_t *pixels, int32_t stride, int64_t u, int64_t v, int64_t du,
                           int64_t dv, int32_t count, uint8_t *out) {
    return interiorBytesAvx2<3>(pixels, stride, u, v, du, dv, count, out);
}

int32_t turnInterior32Avx2(const uint8_t *pixels, int32_t stride, int64_t u, int64_t v, int64_t du,
                           int64_t dv, int32_t count, uint8_t *out) {
    return interiorBytesAvx2<4>(pixels, stride, u, v, du, dv, count, out);
}

}  // namespace qxk

namespace qxk {

bool turnHasAvx2() {
    return qx::isaUses(qx::Isa::Avx2);
}

}  // namespace qxk
