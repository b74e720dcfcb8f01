// Bilinear row kernels of the rotation for 8-bit gray, 5-5-5 words and 3 or
// 4 colour bytes. Each row splits into the span whose four neighbours all lie
// on the source (hot loop: no tests, four fetches, three blends per channel;
// with AVX2 8-bit gray 8 pixels at a time, 3- and 4-byte colour 4) and the
// border pixels, which repeat the edge or take the fill.
#include <cstdint>

#include "turn_bilinear_avx2.h"
#include "turn_rows.h"

namespace qxk {
namespace {

inline uint32_t blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
    const uint32_t top = a * (256 - fx) + b * fx;
    const uint32_t bottom = c * (256 - fx) + d * fx;
    return (top * (256 - fy) + bottom * fy + 32768) >> 16;
}

template <int C>
struct BytePixel {
    static constexpr int kBytes = C;
    static void mix(const uint8_t *a, const uint8_t *b, const uint8_t *c, const uint8_t *d,
                    uint32_t fx, uint32_t fy, uint8_t *out) {
        for (int k = 0; k < C; ++k) out[k] = static_cast<uint8_t>(blend(a[k], b[k], c[k], d[k], fx, fy));
    }
    static void put(uint8_t *out, uint32_t fill) {
        for (int k = 0; k < C; ++k) out[k] = static_cast<uint8_t>(fill >> (8 * k));
    }
};

// Three 5-bit fields blended apart; bit 15 comes out clear.
struct WordPixel {
    static constexpr int kBytes = 2;
    static uint32_t load(const uint8_t *p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
    static void mix(const uint8_t *a, const uint8_t *b, const uint8_t *c, const uint8_t *d,
                    uint32_t fx, uint32_t fy, uint8_t *out) {
        const uint32_t wa = load(a), wb = load(b), wc = load(c), wd = load(d);
        uint32_t v = 0;
        for (int shift = 0; shift <= 10; shift += 5)
            v |= blend((wa >> shift) & 31, (wb >> shift) & 31, (wc >> shift) & 31,
                       (wd >> shift) & 31, fx, fy) << shift;
        put(out, v);
    }
    static void put(uint8_t *out, uint32_t fill) {
        out[0] = static_cast<uint8_t>(fill);
        out[1] = static_cast<uint8_t>(fill >> 8);
    }
};

inline uint32_t weight(int64_t position) {
    return static_cast<uint32_t>(position >> (kTurnShift - 8)) & 255;
}

// A pixel near or off the border: the fill when its position is off the
// source (the border half pixel counts as on it), else edge-repeating blend.
template <class Pixel>
void borderPixel(const TurnSource &s, int64_t u, int64_t v, uint8_t *out, uint32_t fill) {
    constexpr int B = Pixel::kBytes;
    const uint64_t spanU = static_cast<uint64_t>(s.width) << kTurnShift;
    const uint64_t spanV = static_cast<uint64_t>(s.height) << kTurnShift;
    if (static_cast<uint64_t>(u + kTurnHalf) >= spanU || static_cast<uint64_t>(v + kTurnHalf) >= spanV) {
        Pixel::put(out, fill);
        return;
    }
    const int64_t x0 = u >> kTurnShift, y0 = v >> kTurnShift;
    const int64_t xa = x0 < 0 ? 0 : x0, ya = y0 < 0 ? 0 : y0;
    const int64_t xb = x0 + 1 >= s.width ? s.width - 1 : x0 + 1;
    const int64_t yb = y0 + 1 >= s.height ? s.height - 1 : y0 + 1;
    const uint8_t *r0 = s.row(ya), *r1 = s.row(yb);
    Pixel::mix(r0 + xa * B, r0 + xb * B, r1 + xa * B, r1 + xb * B, weight(u), weight(v), out);
}

// The AVX2 interior addresses the source with 31-bit offsets.
inline bool fitsGather(const TurnSource &s) {
    return turnHasAvx2() && static_cast<uint64_t>(s.stride) * static_cast<uint64_t>(s.height) + 8 <= INT32_MAX;
}

template <class Pixel>
void bilinearRow(const TurnSource &s, const TurnLine &line, uint8_t *out, uint32_t fill) {
    constexpr int B = Pixel::kBytes;
    const int64_t u0 = line.u, v0 = line.v, du = line.du, dv = line.dv;
    int32_t first = 0, end = s.width;
    narrowSpan(u0, du, 0, (static_cast<int64_t>(s.width) - 1) << kTurnShift, first, end);
    narrowSpan(v0, dv, 0, (static_cast<int64_t>(s.height) - 1) << kTurnShift, first, end);
    if (first >= end) first = end = s.width;
    for (int32_t x = 0; x < first; ++x) borderPixel<Pixel>(s, u0 + x * du, v0 + x * dv, out + x * B, fill);
    const uint8_t *const pixels = s.pixels;
    const size_t stride = s.stride;
    int32_t x = first;
    if constexpr (B == 1 || B == 3 || B == 4) {
        if (fitsGather(s)) {
            auto *const interior = B == 1 ? turnInteriorGrayAvx2
                                   : B == 3 ? turnInterior24Avx2 : turnInterior32Avx2;
            x += interior(pixels, static_cast<int32_t>(stride), u0 + x * du, v0 + x * dv, du, dv,
                          end - first, out + x * B);
        }
    }
    int64_t u = u0 + x * du, v = v0 + x * dv;
    for (; x < end; ++x, u += du, v += dv) {
        const uint8_t *p = pixels + static_cast<size_t>(v >> kTurnShift) * stride +
                           static_cast<size_t>(u >> kTurnShift) * B;
        Pixel::mix(p, p + B, p + stride, p + stride + B, weight(u), weight(v), out + x * B);
    }
    for (int32_t x = end; x < s.width; ++x) borderPixel<Pixel>(s, u0 + x * du, v0 + x * dv, out + x * B, fill);
}

}  // namespace

void turnRowBilinear8(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill) {
    bilinearRow<BytePixel<1>>(source, line, out, fill);
}
void turnRowBilinear555(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill) {
    bilinearRow<WordPixel>(source, line, out, fill);
}
void turnRowBilinear24(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill) {
    bilinearRow<BytePixel<3>>(source, line, out, fill);
}
void turnRowBilinear32(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill) {
    bilinearRow<BytePixel<4>>(source, line, out, fill);
}

}  // namespace qxk
