// Thin wrappers over 128-bit (SSE2, SSSE3) and 256-bit (AVX2) integer vectors with
// the same operations, so that a kernel is written once and built for both
// widths. Every operation is one or two instructions, forced inline.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "qx_isa.h"

namespace qx {

// 256-bit operations act on each 128-bit lane apart (byte shuffles, unpacks,
// packs), as the instructions do; kernels lay their data out per lane. V128
// needs nothing beyond the x86-64 baseline (SSE2) but its byte shuffle
// (SSSE3); V256 needs AVX2.
struct V128 {
    using T = __m128i;
    static constexpr int kLanes = 1;
    static constexpr int kBytes = 16;

    // One lane of 16 bytes from p (lane k would start at p + k * laneStride).
    QX_ALWAYS_INLINE static T loadLanes(const uint8_t *p, ptrdiff_t) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    QX_ALWAYS_INLINE static T load(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    QX_ALWAYS_INLINE static void store(uint8_t *p, T v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    // Each lane's bytes picked by the same 16 control bytes (16-byte aligned);
    // a control byte with its top bit set gives 0.
    QX_TARGET_SSSE3 QX_ALWAYS_INLINE static T shuffleLanes(T v, const uint8_t *control) {
        return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i *>(control)));
    }
    QX_ALWAYS_INLINE static T zero() { return _mm_setzero_si128(); }
    QX_ALWAYS_INLINE static T set8(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
    QX_ALWAYS_INLINE static T set16(int16_t v) { return _mm_set1_epi16(v); }
    QX_ALWAYS_INLINE static T bitOr(T a, T b) { return _mm_or_si128(a, b); }
    QX_ALWAYS_INLINE static T add16(T a, T b) { return _mm_add_epi16(a, b); }
    // Unsigned bytes: the larger, the smaller, sums held at 255, differences at 0.
    QX_ALWAYS_INLINE static T max8(T a, T b) { return _mm_max_epu8(a, b); }
    QX_ALWAYS_INLINE static T min8(T a, T b) { return _mm_min_epu8(a, b); }
    QX_ALWAYS_INLINE static T addHeld8(T a, T b) { return _mm_adds_epu8(a, b); }
    QX_ALWAYS_INLINE static T subtractHeld8(T a, T b) { return _mm_subs_epu8(a, b); }
    QX_ALWAYS_INLINE static T subtract8(T a, T b) { return _mm_sub_epi8(a, b); }
    // All ones in each byte where a and b are equal.
    QX_ALWAYS_INLINE static T equal8(T a, T b) { return _mm_cmpeq_epi8(a, b); }
    QX_ALWAYS_INLINE static T bitXor(T a, T b) { return _mm_xor_si128(a, b); }
    template <int N>
    QX_ALWAYS_INLINE static T shiftLeft16(T a) {
        return _mm_slli_epi16(a, N);
    }
    template <int N>
    QX_ALWAYS_INLINE static T shiftRight16(T a) {
        return _mm_srli_epi16(a, N);
    }
    QX_ALWAYS_INLINE static T unpackLow8(T a, T b) {
        return _mm_unpacklo_epi8(a, b);
    }
    QX_ALWAYS_INLINE static T unpackHigh8(T a, T b) {
        return _mm_unpackhi_epi8(a, b);
    }
    // 16-bit lanes to bytes held within 0..255: a's then b's, per lane.
    QX_ALWAYS_INLINE static T packBytes16(T a, T b) {
        return _mm_packus_epi16(a, b);
    }
};

struct V256 {
    using T = __m256i;
    static constexpr int kLanes = 2;
    static constexpr int kBytes = 32;

    // Lane 0 from p, lane 1 from p + laneStride.
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T loadLanes(const uint8_t *p, ptrdiff_t laneStride) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + laneStride));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T load(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static void store(uint8_t *p, T v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T shuffleLanes(T v, const uint8_t *control) {
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(control));
        return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(c));
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T zero() { return _mm256_setzero_si256(); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T set8(uint8_t v) {
        return _mm256_set1_epi8(static_cast<char>(v));
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T set16(int16_t v) { return _mm256_set1_epi16(v); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T bitOr(T a, T b) { return _mm256_or_si256(a, b); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T max8(T a, T b) { return _mm256_max_epu8(a, b); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T min8(T a, T b) { return _mm256_min_epu8(a, b); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T addHeld8(T a, T b) { return _mm256_adds_epu8(a, b); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T subtractHeld8(T a, T b) {
        return _mm256_subs_epu8(a, b);
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T subtract8(T a, T b) { return _mm256_sub_epi8(a, b); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T equal8(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T bitXor(T a, T b) { return _mm256_xor_si256(a, b); }
    template <int N>
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T shiftLeft16(T a) {
        return _mm256_slli_epi16(a, N);
    }
    template <int N>
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T shiftRight16(T a) {
        return _mm256_srli_epi16(a, N);
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T unpackLow8(T a, T b) {
        return _mm256_unpacklo_epi8(a, b);
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T unpackHigh8(T a, T b) {
        return _mm256_unpackhi_epi8(a, b);
    }
    QX_TARGET_AVX2 QX_ALWAYS_INLINE static T packBytes16(T a, T b) {
        return _mm256_packus_epi16(a, b);
    }
};

}  // namespace qx

#endif
