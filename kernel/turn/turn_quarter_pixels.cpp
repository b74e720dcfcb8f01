// Per-pixel moves for the quarter turns and flips: packed pixels of 1 to 7
// bits through a two-byte window, whole-byte pixels by fixed-size copies.
// O(pixels); the hot loop is the inner column loop of turnBand.
#include <cstring>

#include "turn_quarter.h"

namespace qxk {
namespace {

inline uint32_t getPacked(const uint8_t *row, int32_t x, int32_t bits) {
    const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
    const size_t byte = bit >> 3;
    const unsigned shift = static_cast<unsigned>(bit & 7);
    const unsigned span = shift + static_cast<unsigned>(bits);
    const uint32_t pair = (uint32_t{row[byte]} << 8) | (span > 8 ? row[byte + 1] : 0u);
    return (pair >> (16 - span)) & ((1u << bits) - 1);
}

inline void setPacked(uint8_t *row, int32_t x, int32_t bits, uint32_t value) {
    const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
    const size_t byte = bit >> 3;
    const unsigned shift = static_cast<unsigned>(bit & 7);
    const unsigned span = shift + static_cast<unsigned>(bits);
    const unsigned down = 16 - span;
    const uint32_t mask = ((1u << bits) - 1) << down;
    uint32_t pair = (uint32_t{row[byte]} << 8) | (span > 8 ? row[byte + 1] : 0u);
    pair = (pair & ~mask) | ((value << down) & mask);
    row[byte] = static_cast<uint8_t>(pair >> 8);
    if (span > 8) row[byte + 1] = static_cast<uint8_t>(pair);
}

// Output row y' of a clockwise turn is input column y' read bottom-up;
// counter-clockwise it is input column width - 1 - y' read top-down. Every
// input row is visited once per band, so the band's output rows stay cached.
template <int Bytes>
void turnBandBytes(const QuarterRows &from, const QuarterRows &to, int32_t first, int32_t end,
                   bool clockwise) {
    const int32_t h = from.height, w = from.width;
    for (int32_t ys = 0; ys < h; ++ys) {
        const uint8_t *in = from.rows[ys];
        const int32_t column = clockwise ? h - 1 - ys : ys;
        for (int32_t y = first; y < end; ++y) {
            const int32_t x = clockwise ? y : w - 1 - y;
            std::memcpy(to.rows[y] + static_cast<size_t>(column) * Bytes,
                        in + static_cast<size_t>(x) * Bytes, Bytes);
        }
    }
}

void turnBandPacked(const QuarterRows &from, const QuarterRows &to, int32_t first, int32_t end,
                    bool clockwise) {
    const int32_t h = from.height, w = from.width, bits = from.bits;
    for (int32_t ys = 0; ys < h; ++ys) {
        const uint8_t *in = from.rows[ys];
        const int32_t column = clockwise ? h - 1 - ys : ys;
        for (int32_t y = first; y < end; ++y) {
            const int32_t x = clockwise ? y : w - 1 - y;
            setPacked(to.rows[y], column, bits, getPacked(in, x, bits));
        }
    }
}

template <int Bytes>
void mirrorBytes(const uint8_t *in, uint8_t *out, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        std::memcpy(out + static_cast<size_t>(width - 1 - x) * Bytes,
                    in + static_cast<size_t>(x) * Bytes, Bytes);
    }
}

}  // namespace

void turnBand(const QuarterRows &from, const QuarterRows &to, int32_t first, int32_t end,
              bool clockwise) {
    switch (from.bits) {
    case 8: turnBandBytes<1>(from, to, first, end, clockwise); return;
    case 16: turnBandBytes<2>(from, to, first, end, clockwise); return;
    case 24: turnBandBytes<3>(from, to, first, end, clockwise); return;
    case 32: turnBandBytes<4>(from, to, first, end, clockwise); return;
    default: turnBandPacked(from, to, first, end, clockwise); return;
    }
}

void mirrorRowInto(const uint8_t *in, uint8_t *out, int32_t width, int32_t bits) {
    switch (bits) {
    case 8: mirrorBytes<1>(in, out, width); return;
    case 16: mirrorBytes<2>(in, out, width); return;
    case 24: mirrorBytes<3>(in, out, width); return;
    case 32: mirrorBytes<4>(in, out, width); return;
    default:
        for (int32_t x = 0; x < width; ++x) setPacked(out, width - 1 - x, bits, getPacked(in, x, bits));
        return;
    }
}

}  // namespace qxk
