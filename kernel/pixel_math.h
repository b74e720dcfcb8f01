// Pixel arithmetic shared by row conversion and colour matching: luminance,
// 5-bit fields, row forms and sizes, packed-index access and the plain
// nearest-entry search. All O(1) except nearestEntry, O(candidates).
#pragma once

#include <cstdint>

namespace qxk {

// (2R + 5G + B + 4) >> 3; a gray colour g gives g exactly.
inline uint8_t luminance(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((2 * r + 5 * g + b + 4) >> 3);
}

// A 5-bit field widened to 8 bits (0 -> 0, 31 -> 255) and back.
inline uint8_t widen5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }
inline unsigned narrow5(unsigned v) { return v >> 3; }

// Row forms: 0 = 8-bit gray, 1..8 = packed palette indices, 16 = 5-5-5
// words, 24 and 32 = colour bytes.
constexpr int kGrayForm = 0;
inline bool isPackedForm(int form) { return form >= 1 && form <= 8; }
inline bool isRowForm(int form) {
    return form == kGrayForm || isPackedForm(form) || form == 16 || form == 24 || form == 32;
}
// Bits one pixel of the form occupies.
inline int formBits(int form) { return form == kGrayForm ? 8 : form; }
// Bytes of a row of width pixels of the form.
inline int64_t formRowBytes(int64_t width, int form) { return (width * formBits(form) + 7) / 8; }
// 1 = B,G,R; every other value means R,G,B.
inline int normalOrder(int order) { return order == 1 ? 1 : 0; }

// Packed pixel x of a row of d-bit indices, most significant bit first. The
// byte after the pixel's first one is read only when the pixel straddles it.
inline unsigned readPacked(const uint8_t *row, int64_t x, int d) {
    const int64_t bit = x * d;
    const uint8_t *p = row + (bit >> 3);
    const int shift = static_cast<int>(bit & 7);
    const unsigned mask = (1u << d) - 1;
    if (shift + d <= 8) return (p[0] >> (8 - shift - d)) & mask;
    const unsigned pair = (static_cast<unsigned>(p[0]) << 8) | p[1];
    return (pair >> (16 - shift - d)) & mask;
}

// Stores index v as packed pixel x, keeping every other bit of the bytes.
inline void writePacked(uint8_t *row, int64_t x, int d, unsigned v) {
    const int64_t bit = x * d;
    uint8_t *p = row + (bit >> 3);
    const int shift = static_cast<int>(bit & 7);
    const unsigned mask = (1u << d) - 1;
    v &= mask;
    if (shift + d <= 8) {
        const int s = 8 - shift - d;
        p[0] = static_cast<uint8_t>((p[0] & ~(mask << s)) | (v << s));
        return;
    }
    const int s = 16 - shift - d;
    const unsigned pair = (((static_cast<unsigned>(p[0]) << 8) | p[1]) & ~(mask << s)) | (v << s);
    p[0] = static_cast<uint8_t>(pair >> 8);
    p[1] = static_cast<uint8_t>(pair);
}

// Squared RGB distance between an entry (B,G,R,x) and a colour.
inline int32_t entryDistance(const uint8_t *entry, int r, int g, int b) {
    const int db = entry[0] - b;
    const int dg = entry[1] - g;
    const int dr = entry[2] - r;
    return dr * dr + dg * dg + db * db;
}

// The entry among the first `candidates` (at least 1) nearest to the colour;
// the lowest index on ties. Plain form, one entry at a time.
inline unsigned nearestEntry(const uint8_t *entries, unsigned candidates, int r, int g, int b) {
    unsigned best = 0;
    int32_t bestDistance = entryDistance(entries, r, g, b);
    for (unsigned i = 1; i < candidates && bestDistance != 0; ++i) {
        const int32_t d = entryDistance(entries + 4 * i, r, g, b);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

}  // namespace qxk
