// Reading packed palette indices (1 to 8 bits, most significant bit first) and
// the channel value of a colour, shared by the histogram and the colour count.
// O(1) per pixel: at most two byte loads and a shift.
#pragma once

#include <cstdint>

namespace qx {

// Index of pixel x of a packed row of depth `bits` (1..8). A pixel of depth 3,
// 5, 6 or 7 that straddles two bytes is taken from them as one big-endian
// 16-bit number; the second byte is loaded only when the pixel reaches into
// it, so the read never passes the pixel's own bytes.
inline uint32_t packedIndex(const uint8_t *row, int64_t x, int32_t bits) {
    const int64_t bit = x * bits;
    const uint32_t offset = static_cast<uint32_t>(bit & 7);
    const uint8_t *p = row + (bit >> 3);
    const uint32_t straddles = offset + static_cast<uint32_t>(bits) > 8 ? 1u : 0u;
    const uint32_t pair = (static_cast<uint32_t>(p[0]) << 8) | p[straddles];
    return (pair >> (16 - offset - static_cast<uint32_t>(bits))) & ((1u << bits) - 1);
}

// Luminance (2R + 5G + B + 4) >> 3, always 0..255.
inline uint8_t luminance(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((2 * r + 5 * g + b + 4) >> 3);
}

// The histogram channel of a colour: 0 luminance, 1 red, 2 green, 3 blue.
inline uint8_t channelValue(uint8_t r, uint8_t g, uint8_t b, uint32_t channel) {
    switch (channel) {
    case 1: return r;
    case 2: return g;
    case 3: return b;
    default: return luminance(r, g, b);
    }
}

// A 5-bit field widened to 8 bits: (c << 3) | (c >> 2).
inline uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }

}  // namespace qx
