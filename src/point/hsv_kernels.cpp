// Hue and saturation rows, O(pixels): the fast form's loops run branch-free
// over planes of 32-bit lanes and vectorise (SSE2, or AVX2 chosen at run
// time), with exact single-precision divisions in place of integer ones.
#include "point/hsv_kernels.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "point/hsv.h"
#include "qx_isa.h"

namespace qx {

void hueRowReference(uint8_t *pixels, size_t count, uint32_t shift) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + 3 * i;
        const uint32_t hsv = RgbToHsv(p[2], p[1], p[0]);
        const uint32_t rgb = HsvToRgb(((hsv & 0xFF) + shift) & 0xFF, (hsv >> 8) & 0xFF, hsv >> 16);
        p[2] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[0] = static_cast<uint8_t>(rgb >> 16);
    }
}

void saturationRowReference(uint8_t *pixels, size_t count, int32_t change) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + 3 * i;
        const uint32_t hsv = RgbToHsv(p[2], p[1], p[0]);
        const int32_t s = std::clamp(static_cast<int32_t>((hsv >> 8) & 0xFF) + change, 0, 255);
        const uint32_t rgb = HsvToRgb(hsv & 0xFF, static_cast<uint32_t>(s), hsv >> 16);
        p[2] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[0] = static_cast<uint8_t>(rgb >> 16);
    }
}

namespace {

// floor(n / d) for 0 <= n < 2^24, d >= 1: n and d are exact floats, and the
// rounding error of n / d, at most n / d * 2^-24 < 1 / d, is smaller than the
// distance of a fraction n / d to the next integer, so the rounded quotient
// never reaches it and truncation gives the integer quotient.
inline int32_t quotient(int32_t n, int32_t d) {
    return static_cast<int32_t>(static_cast<float>(n) / static_cast<float>(d));
}

// floor(n / 255) for 0 <= n <= 65025.
inline int32_t by255(int32_t n) { return (n + 1 + (n >> 8)) >> 8; }

// floor(n / 360) for 0 <= n <= 92340: n / 8 / 45 with 45 as a 20-bit inverse.
inline int32_t by360(int32_t n) { return ((n >> 3) * 23302) >> 20; }

// One chunk of pixels as planes of 32-bit lanes: the pixel loops below have
// no calls, no branches and no strided access, so they vectorise. Two
// passes (to hue, saturation and value; back to colour) keep the chains of
// dependent divisions short enough to overlap.
constexpr size_t kChunk = 256;

struct Planes {
    int32_t r[kChunk], g[kChunk], b[kChunk];
};

// All-ones when the condition holds, else zero: selections by masks keep the
// compiler from turning them back into branches.
inline int32_t mask(bool condition) { return -static_cast<int32_t>(condition); }

// RgbToHsv without branches, into r (hue), g (saturation), b (value): the
// sector is chosen by the smallest component (blue, then red, then green on
// ties); r + g + b - 3 min is the sum of the two other components above min.
// A gray has blue as its minimum and no share, so raw is 180 and the hue 0.
QX_ALWAYS_INLINE void toHsvPlanes(Planes &c, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int32_t r = c.r[i], g = c.g[i], b = c.b[i];
        const int32_t max = std::max(std::max(r, g), b);
        const int32_t min = std::min(std::min(r, g), b);
        const int32_t blueMin = mask(b == min);
        const int32_t redMin = mask(r == min) & ~blueMin;
        const int32_t greenMin = ~(blueMin | redMin);
        const int32_t share =
            ((g - min) & blueMin) | ((b - min) & redMin) | ((r - min) & greenMin);
        const int32_t offset = (180 & blueMin) | (30900 & redMin) | (61620 & greenMin);
        const int32_t spread = r + g + b - 3 * min;
        const int32_t raw = quotient(30720 * share, std::max(spread, 1)) + offset;
        c.r[i] = by360(raw) & 0xFF;
        c.g[i] = quotient(255 * (max - min), std::max(max, 1));
        c.b[i] = max;
    }
}

// HsvToRgb without branches, from r (hue), g (saturation), b (value): six
// sectors of the hue in whole degrees; in each, one component is v, one m
// and one between them. With s = 0, m = v and t = 0, so all three are v.
QX_ALWAYS_INLINE void toRgbPlanes(Planes &c, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int32_t h = c.r[i], s = c.g[i], v = c.b[i];
        const int32_t d = (h * 360) >> 8;
        const int32_t sector = (d > 60) + (d > 120) + (d > 180) + (d > 240) + (d > 300);
        const int32_t e = d - 120 * (sector >> 1);
        const int32_t odd = mask((sector & 1) != 0);
        const int32_t num = ((120 - e) & odd) | (e & ~odd);
        const int32_t den = (e & odd) | ((120 - e) & ~odd);
        const int32_t m = by255((255 - s) * v);
        const int32_t mid = m + quotient((v - m) * num, den);
        // Sectors 0..5 give (r, g, b) = (v, mid, m), (mid, v, m), (m, v, mid),
        // (m, mid, v), (mid, m, v), (v, m, mid).
        const int32_t rv = mask(sector == 0) | mask(sector == 5);
        const int32_t rm = mask(sector == 2) | mask(sector == 3);
        const int32_t gv = mask(sector == 1) | mask(sector == 2);
        const int32_t gm = mask(sector == 4) | mask(sector == 5);
        const int32_t bv = mask(sector == 3) | mask(sector == 4);
        const int32_t bm = mask(sector == 0) | mask(sector == 1);
        c.r[i] = mid + ((v - mid) & rv) + ((m - mid) & rm);
        c.g[i] = mid + ((v - mid) & gv) + ((m - mid) & gm);
        c.b[i] = mid + ((v - mid) & bv) + ((m - mid) & bm);
    }
}

template <class Change>
QX_ALWAYS_INLINE void transformPlanes(Planes &c, size_t n, Change change) {
    toHsvPlanes(c, n);
    for (size_t i = 0; i < n; ++i) change(c.r[i], c.g[i]);
    toRgbPlanes(c, n);
}

// Pixels [from, n) to planes and back, one at a time.
inline void loadPlainly(Planes &c, const uint8_t *p, size_t from, size_t n) {
    for (size_t i = from; i < n; ++i) {
        c.b[i] = p[3 * i];
        c.g[i] = p[3 * i + 1];
        c.r[i] = p[3 * i + 2];
    }
}

inline void storePlainly(const Planes &c, uint8_t *p, size_t from, size_t n) {
    for (size_t i = from; i < n; ++i) {
        p[3 * i] = static_cast<uint8_t>(c.b[i]);
        p[3 * i + 1] = static_cast<uint8_t>(c.g[i]);
        p[3 * i + 2] = static_cast<uint8_t>(c.r[i]);
    }
}

struct PlainPlanes {
    static void load(Planes &c, const uint8_t *p, size_t n) { loadPlainly(c, p, 0, n); }
    static void store(const Planes &c, uint8_t *p, size_t n) { storePlainly(c, p, 0, n); }
};

template <class Loader, class Change>
QX_ALWAYS_INLINE void transformRow(uint8_t *pixels, size_t count,
                                   Change change) {
    Planes c;
    for (size_t done = 0; done < count; done += kChunk) {
        const size_t n = std::min(kChunk, count - done);
        uint8_t *p = pixels + 3 * done;
        Loader::load(c, p, n);
        transformPlanes(c, n, change);
        Loader::store(c, p, n);
    }
}

struct TurnHue {
    int32_t shift;
    void operator()(int32_t &h, int32_t &) const { h = (h + shift) & 0xFF; }
};

struct AddSaturation {
    int32_t change;
    void operator()(int32_t &, int32_t &s) const { s = std::min(std::max(s + change, 0), 255); }
};

#if defined(__x86_64__)
// Eight pixels (24 bytes) at a time by byte shuffles: the low lane holds
// bytes 0..15 (pixels 0..3 at 0..11), the high lane bytes 8..23 (pixels
// 4..7 at 4..15); each plane takes one byte of every pixel into a 32-bit lane.
struct Avx2Planes {
    QX_TARGET_AVX2 static void load(Planes &c, const uint8_t *p, size_t n) {
        const __m256i pickB = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,
                                               4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 13, -1, -1, -1);
        const __m256i one = _mm256_set1_epi32(1);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256i bytes = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * i))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * i + 8)), 1);
            const __m256i pickG = _mm256_add_epi32(pickB, one);
            const __m256i pickR = _mm256_add_epi32(pickG, one);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(c.b + i), _mm256_shuffle_epi8(bytes, pickB));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(c.g + i), _mm256_shuffle_epi8(bytes, pickG));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(c.r + i), _mm256_shuffle_epi8(bytes, pickR));
        }
        loadPlainly(c, p, i, n);
    }
    QX_TARGET_AVX2 static void store(const Planes &c, uint8_t *p, size_t n) {
        // Byte 0 of 32-bit lane k goes to byte 3k (+1 for green, +2 for red);
        // the two lanes' 12 bytes are then made contiguous.
        const __m256i putB = _mm256_setr_epi8(0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1, -1,
                                              0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1, -1);
        const __m256i putG = _mm256_setr_epi8(-1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1,
                                              -1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1);
        const __m256i putR = _mm256_setr_epi8(-1, -1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1,
                                              -1, -1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1);
        const __m256i compact = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.b + i));
            const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.g + i));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.r + i));
            const __m256i bytes = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(b, putB), _mm256_shuffle_epi8(g, putG)),
                _mm256_shuffle_epi8(r, putR));
            const __m256i packed = _mm256_permutevar8x32_epi32(bytes, compact);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 3 * i), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 3 * i + 16),
                             _mm256_extracti128_si256(packed, 1));
        }
        storePlainly(c, p, i, n);
    }
};

QX_TARGET_AVX2 void hueRowAvx2(uint8_t *pixels, size_t count, uint32_t shift) {
    transformRow<Avx2Planes>(pixels, count, TurnHue{static_cast<int32_t>(shift)});
}

QX_TARGET_AVX2 void saturationRowAvx2(uint8_t *pixels, size_t count,
                                      int32_t change) {
    transformRow<Avx2Planes>(pixels, count, AddSaturation{change});
}

bool haveAvx2() { return isaUses(Isa::Avx2); }
#endif

// The fast forms as built for the baseline instruction set.
void hueRowBaseline(uint8_t *pixels, size_t count, uint32_t shift) {
    transformRow<PlainPlanes>(pixels, count, TurnHue{static_cast<int32_t>(shift)});
}

void saturationRowBaseline(uint8_t *pixels, size_t count, int32_t change) {
    transformRow<PlainPlanes>(pixels, count, AddSaturation{change});
}

}  // namespace

void hueRow(uint8_t *pixels, size_t count, uint32_t shift) {
#if defined(__x86_64__)
    if (haveAvx2()) return hueRowAvx2(pixels, count, shift);
#endif
    hueRowBaseline(pixels, count, shift);
}

void saturationRow(uint8_t *pixels, size_t count, int32_t change) {
#if defined(__x86_64__)
    if (haveAvx2()) return saturationRowAvx2(pixels, count, change);
#endif
    saturationRowBaseline(pixels, count, change);
}

}  // namespace qx
