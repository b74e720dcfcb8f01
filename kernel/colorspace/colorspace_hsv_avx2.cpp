// HSV rows by hand-written AVX2: the formulas of bgrToHsv and hsvToBgr, bit
// for bit. O(count); forward, eight pixels per step in 32-bit lanes with two
// single-precision divisions (exact, see below); back, sixteen per step in
// 16-bit lanes, a multiply for the division by 510 and the three hue shares.
#include "colorspace_hsv_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "qx_isa.h"

namespace qxk::cs {
namespace {

// Eight 3-byte pixels (24 bytes, read exactly) as three vectors of their
// bytes 0, 1 and 2, one pixel per 32-bit lane. The low lane holds bytes
// 0..15 (pixels 0..3 at 0, 3, 6, 9), the high lane bytes 8..23 (pixels 4..7
// at 4, 7, 10, 13).
struct Lanes {
    __m256i c0, c1, c2;
};

QX_TARGET_AVX2 QX_ALWAYS_INLINE Lanes load8(const uint8_t *p) {
    const __m256i bytes =
        _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    const __m256i pick0 = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1,
                                           -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 13,
                                           -1, -1, -1);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i pick1 = _mm256_add_epi32(pick0, one);
    const __m256i pick2 = _mm256_add_epi32(pick1, one);
    return {_mm256_shuffle_epi8(bytes, pick0), _mm256_shuffle_epi8(bytes, pick1),
            _mm256_shuffle_epi8(bytes, pick2)};
}

// Lanes of c0 | c1 << 8 | c2 << 16 (each below 256) stored as eight 3-byte
// pixels, exactly 24 bytes: the low lane's 12 bytes, then the high lane's
// over the low lane's 4 unused ones.
QX_TARGET_AVX2 QX_ALWAYS_INLINE void store8(uint8_t *p, __m256i words) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(words, pack);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 12), high);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(high, 8));
    __builtin_memcpy(p + 20, &last, 4);
}

// floor(n / d) for 0 <= n < 2^24 and 1 <= d < 2^24: n and d are exact
// floats and the rounded quotient lies within n / d * 2^-24 < 1 / d of n / d,
// nearer than the next integer above a quotient that is not whole, so
// truncation gives the integer quotient.
QX_TARGET_AVX2 QX_ALWAYS_INLINE __m256i quotient(__m256i n, __m256i d) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

QX_TARGET_AVX2 QX_ALWAYS_INLINE __m256i times(__m256i a, int k) {
    return _mm256_mullo_epi32(a, _mm256_set1_epi32(k));
}

// bgrToHsv on eight pixels: H, S, V in lanes as c0 | c1 << 8 | c2 << 16.
QX_TARGET_AVX2 QX_ALWAYS_INLINE __m256i hsvOf(const Lanes &px) {
    const __m256i b = px.c0, g = px.c1, r = px.c2;
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i max = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256i min = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    const __m256i delta = _mm256_sub_epi32(max, min);
    const __m256i v = _mm256_max_epi32(max, one);
    const __m256i d = _mm256_max_epi32(delta, one);
    // S = (510 delta + V) / (2 V), at most 130305 / 2.
    const __m256i s = quotient(_mm256_add_epi32(times(delta, 510), v), _mm256_add_epi32(v, v));
    // delta * sixths of the turn from red, the largest component taken in
    // the order red, green, blue.
    const __m256i redMax = _mm256_cmpeq_epi32(max, r);
    const __m256i greenMax = _mm256_andnot_si256(redMax, _mm256_cmpeq_epi32(max, g));
    const __m256i sixD = times(d, 6);
    const __m256i fromRed =
        _mm256_add_epi32(_mm256_sub_epi32(g, b), _mm256_and_si256(_mm256_cmpgt_epi32(b, g), sixD));
    const __m256i fromGreen = _mm256_add_epi32(_mm256_add_epi32(d, d), _mm256_sub_epi32(b, r));
    const __m256i fromBlue = _mm256_add_epi32(_mm256_slli_epi32(d, 2), _mm256_sub_epi32(r, g));
    const __m256i sixths =
        _mm256_blendv_epi8(_mm256_blendv_epi8(fromBlue, fromGreen, greenMax), fromRed, redMax);
    // H = (256 sixths + 3 delta) / (6 delta) mod 256, below 1539 * 255 / 1530.
    __m256i h = quotient(_mm256_add_epi32(_mm256_slli_epi32(sixths, 8), times(d, 3)), sixD);
    h = _mm256_and_si256(h, _mm256_set1_epi32(255));
    h = _mm256_andnot_si256(_mm256_cmpeq_epi32(delta, _mm256_setzero_si256()), h);
    return _mm256_or_si256(_mm256_or_si256(h, _mm256_slli_epi32(s, 8)),
                           _mm256_slli_epi32(max, 16));
}

// min + round(delta w / 256) with w = clamp(512 - distance, 0, 256), the
// distance of position p from the component's centre on the 1536-step wheel;
// 16-bit lanes: p <= 1530 and delta w + 128 <= 65408.
QX_TARGET_AVX2 QX_ALWAYS_INLINE __m256i share(__m256i p, int centre, __m256i min, __m256i delta) {
    __m256i distance = _mm256_abs_epi16(_mm256_sub_epi16(p, _mm256_set1_epi16(centre)));
    distance = _mm256_min_epi16(distance, _mm256_sub_epi16(_mm256_set1_epi16(1536), distance));
    __m256i w = _mm256_sub_epi16(_mm256_set1_epi16(512), distance);
    w = _mm256_min_epi16(_mm256_max_epi16(w, _mm256_setzero_si256()), _mm256_set1_epi16(256));
    const __m256i part =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(delta, w), _mm256_set1_epi16(128)), 8);
    return _mm256_add_epi16(min, part);
}

// Lanes of blue | green << 16 as blue | green << 8.
QX_TARGET_AVX2 QX_ALWAYS_INLINE __m256i narrow(__m256i blueGreen) {
    return _mm256_or_si256(_mm256_and_si256(blueGreen, _mm256_set1_epi32(0xFF)),
                           _mm256_srli_epi32(blueGreen, 8));
}

// hsvToBgr on sixteen pixels, two groups of eight packed into 16-bit lanes
// (every value fits): B, G, R of each group in lanes as c0 | c1 << 8 | c2 << 16.
QX_TARGET_AVX2 QX_ALWAYS_INLINE void bgrOf(const Lanes &first, const Lanes &second, __m256i &out0,
                                           __m256i &out1) {
    const __m256i h = _mm256_packus_epi32(first.c0, second.c0);
    const __m256i s = _mm256_packus_epi32(first.c1, second.c1);
    const __m256i v = _mm256_packus_epi32(first.c2, second.c2);
    // delta = (2 S V + 255) / 510 = (S V + 127) / 255, and m / 255 =
    // (32897 m) >> 23 for every m below 2^16.
    const __m256i m = _mm256_add_epi16(_mm256_mullo_epi16(s, v), _mm256_set1_epi16(127));
    const __m256i delta = _mm256_srli_epi16(_mm256_mulhi_epu16(m, _mm256_set1_epi16(-32639)), 7);
    const __m256i min = _mm256_sub_epi16(v, delta);
    const __m256i p = _mm256_mullo_epi16(h, _mm256_set1_epi16(6));
    const __m256i blue = share(p, 1024, min, delta);
    const __m256i green = share(p, 512, min, delta);
    const __m256i red = share(p, 0, min, delta);
    // Back to the two groups' 32-bit lanes: the unpacks undo the packs.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i blueGreen0 = _mm256_unpacklo_epi16(blue, green);
    const __m256i blueGreen1 = _mm256_unpackhi_epi16(blue, green);
    out0 = _mm256_or_si256(narrow(blueGreen0),
                           _mm256_slli_epi32(_mm256_unpacklo_epi16(red, zero), 16));
    out1 = _mm256_or_si256(narrow(blueGreen1),
                           _mm256_slli_epi32(_mm256_unpackhi_epi16(red, zero), 16));
}

}  // namespace

QX_TARGET_AVX2 int hsvFromBgrAvx2(const uint8_t *in, uint8_t *out, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) store8(out + 3 * i, hsvOf(load8(in + 3 * i)));
    return i;
}

QX_TARGET_AVX2 int hsvToBgrAvx2(const uint8_t *in, uint8_t *out, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i first, second;
        bgrOf(load8(in + 3 * i), load8(in + 3 * i + 24), first, second);
        store8(out + 3 * i, first);
        store8(out + 3 * i + 24, second);
    }
    return i;
}

}  // namespace qxk::cs

#else

namespace qxk::cs {
int hsvFromBgrAvx2(const uint8_t *, uint8_t *, int) { return 0; }
int hsvToBgrAvx2(const uint8_t *, uint8_t *, int) { return 0; }
}  // namespace qxk::cs

#endif
