// One pixel of each colour space to and from blue, green, red: the formulas
// of Zo_ConvertRowColorSpace, O(1) per pixel. The divisions go through a
// policy, so one body serves as the plain reference (DivideExact, the `/`
// operator) and as the row kernels' form (DivideSteps, which vectorises).
#pragma once

#include <cstdint>
#include <cstring>

#include "colorspace_divide.h"
#include "qx_isa.h"

namespace qxk::cs {

// round(p / 255) of a product p >= 0, halves up, given 2p.
QX_ALWAYS_INLINE int roundDiv510(int twiceProduct) { return (twiceProduct + 255) / 510; }

// ---- CMYK: K = 255 - max; C = round(255 (max - R) / max), M, Y likewise.
template <class Div>
QX_ALWAYS_INLINE void bgrToCmyk(unsigned b, unsigned g, unsigned r, uint8_t *out) {
    unsigned max = r > g ? r : g;
    max = b > max ? b : max;
    const unsigned m = max ? max : 1;  // black: every difference is 0
    // One 32-bit store (little-endian C, M, Y, K) keeps the loop vectorisable.
    const uint32_t word = Div::by2(510 * (max - r) + m, m) | Div::by2(510 * (max - g) + m, m) << 8 |
                          Div::by2(510 * (max - b) + m, m) << 16 | (255 - max) << 24;
    std::memcpy(out, &word, 4);
}

// R = (255 - K) - round(C (255 - K) / 255), G and B likewise.
QX_ALWAYS_INLINE void cmykToBgr(unsigned c, unsigned m, unsigned y, unsigned k, uint8_t *out) {
    const int max = 255 - static_cast<int>(k);
    out[0] = static_cast<uint8_t>(max - roundDiv510(2 * static_cast<int>(y) * max));
    out[1] = static_cast<uint8_t>(max - roundDiv510(2 * static_cast<int>(m) * max));
    out[2] = static_cast<uint8_t>(max - roundDiv510(2 * static_cast<int>(c) * max));
}

// ---- Hue, shared by HSV and HLS: 0..255 over a full turn, red at 0.
// The position within the turn is counted in sixths (sectors): from red
// by (G - B) / delta, from green (2 + (B - R) / delta), from blue
// (4 + (R - G) / delta); H = round(256 * sixths / 6) mod 256. delta > 0;
// the largest component is looked for in the order red, green, blue.
template <class Div>
QX_ALWAYS_INLINE unsigned hueOf(int b, int g, int r, int max, int delta) {
    const bool redMax = max == r;
    const bool greenMax = !redMax && max == g;
    // delta * position, 0 <= sixths < 6 delta
    const int fromRed = g - b + (g < b ? 6 * delta : 0);
    const int sixths = redMax ? fromRed : greenMax ? 2 * delta + b - r : 4 * delta + r - g;
    return Div::by6(static_cast<unsigned>(256 * sixths + 3 * delta), static_cast<unsigned>(delta)) &
           255u;
}

// Back from a hue: position p = 6 H on a wheel of 1536 steps (256 per
// sector); each component's share of delta is w / 256, where w falls from
// 256 to 0 as p moves between one and two sectors away from the
// component's own hue (red 0, green 512, blue 1024):
// w = clamp(512 - distance, 0, 256), component = min + round(delta w / 256).
QX_ALWAYS_INLINE int hueShare(int p, int centre) {
    int distance = p - centre;
    distance = distance < 0 ? -distance : distance;
    distance = distance > 768 ? 1536 - distance : distance;
    const int w = 512 - distance;
    return w < 0 ? 0 : w > 256 ? 256 : w;
}

QX_ALWAYS_INLINE void hueToBgr(unsigned h, int min, int delta, uint8_t *out) {
    const int p = static_cast<int>(6 * h);
    out[0] = static_cast<uint8_t>(min + ((delta * hueShare(p, 1024) + 128) >> 8));
    out[1] = static_cast<uint8_t>(min + ((delta * hueShare(p, 512) + 128) >> 8));
    out[2] = static_cast<uint8_t>(min + ((delta * hueShare(p, 0) + 128) >> 8));
}

// ---- HSV: V = max; S = round(255 delta / V) (0 for black); H as above
// (0 for grays).
template <class Div>
QX_ALWAYS_INLINE void bgrToHsv(int b, int g, int r, uint8_t *out) {
    int max = r > g ? r : g, min = r < g ? r : g;
    max = b > max ? b : max;
    min = b < min ? b : min;
    const int delta = max - min;
    const unsigned v = static_cast<unsigned>(max ? max : 1);
    const unsigned d = static_cast<unsigned>(delta ? delta : 1);
    const unsigned h = hueOf<Div>(b, g, r, max, static_cast<int>(d));
    out[0] = static_cast<uint8_t>(delta ? h : 0);
    out[1] = static_cast<uint8_t>(Div::by2(510 * static_cast<unsigned>(delta) + v, v));
    out[2] = static_cast<uint8_t>(max);
}

// delta = round(S V / 255), min = V - delta.
QX_ALWAYS_INLINE void hsvToBgr(unsigned h, unsigned s, unsigned v, uint8_t *out) {
    const int delta = roundDiv510(static_cast<int>(2 * s * v));
    hueToBgr(h, static_cast<int>(v) - delta, delta, out);
}

// ---- HLS: L = floor((max + min) / 2); S = round(255 delta / D) with
// D = 2L + 1 below L = 128 and 510 - 2L from there on, the widest delta that
// the lightness allows (0 for grays); H as above. D is known from L alone, so
// delta comes back exactly, and with it the parity of max + min.
QX_ALWAYS_INLINE unsigned chromaRange(unsigned l) { return l < 128 ? 2 * l + 1 : 510 - 2 * l; }

template <class Div>
QX_ALWAYS_INLINE void bgrToHls(int b, int g, int r, uint8_t *out) {
    int max = r > g ? r : g, min = r < g ? r : g;
    max = b > max ? b : max;
    min = b < min ? b : min;
    const int delta = max - min;
    const unsigned l = static_cast<unsigned>(max + min) >> 1;
    const unsigned range = chromaRange(l);
    const unsigned d = static_cast<unsigned>(delta ? delta : 1);
    const unsigned h = hueOf<Div>(b, g, r, max, static_cast<int>(d));
    const unsigned s = Div::by2(510 * static_cast<unsigned>(delta) + range, range ? range : 1);
    out[0] = static_cast<uint8_t>(delta ? h : 0);
    out[1] = static_cast<uint8_t>(l);
    out[2] = static_cast<uint8_t>(s);
}

// delta = round(S D / 255); max + min = 2L + (delta & 1).
QX_ALWAYS_INLINE void hlsToBgr(unsigned h, unsigned l, unsigned s, uint8_t *out) {
    const int delta = roundDiv510(static_cast<int>(2 * s * chromaRange(l)));
    const int sum = static_cast<int>(2 * l) + (delta & 1);
    hueToBgr(h, (sum - delta) >> 1, delta, out);
}

// ---- YCbCr, full range as JPEG uses: coefficients of BT.601 in 16
// fractional bits, rounded to nearest (halves up), results held to 0..255.
QX_ALWAYS_INLINE uint8_t clampByte(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

QX_ALWAYS_INLINE void bgrToYcc(int b, int g, int r, uint8_t *out) {
    constexpr int half = 1 << 15, centre = 128 << 16;
    const int y = (19595 * r + 38470 * g + 7471 * b + half) >> 16;
    const int cb = (-11058 * r - 21710 * g + 32768 * b + centre + half) >> 16;
    const int cr = (32768 * r - 27439 * g - 5329 * b + centre + half) >> 16;
    out[0] = static_cast<uint8_t>(y);                    // the weights sum to 65536: y <= 255
    out[1] = static_cast<uint8_t>(cb > 255 ? 255 : cb);  // only pure blue reaches 256
    out[2] = static_cast<uint8_t>(cr > 255 ? 255 : cr);  // only pure red reaches 256
}

QX_ALWAYS_INLINE void yccToBgr(int y, int cb, int cr, uint8_t *out) {
    constexpr int half = 1 << 15;
    const int base = (y << 16) + half;
    cb -= 128;
    cr -= 128;
    out[0] = clampByte((base + 116130 * cb) >> 16);
    out[1] = clampByte((base - 22554 * cb - 46802 * cr) >> 16);
    out[2] = clampByte((base + 91881 * cr) >> 16);
}

}  // namespace qxk::cs
