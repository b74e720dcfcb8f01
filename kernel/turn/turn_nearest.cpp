// Nearest-neighbour row kernels of the rotation: palette indices as bytes
// (the covered span found once per row, then two shifts and one fetch per
// pixel), or packed 1..8 bits read as byte pairs, tested pixel by pixel.
#include "turn_rows.h"

namespace qxk {
namespace {

// Nearest source pixel of position (u, v), or false when it is off the source.
inline bool nearest(const TurnSource &s, int64_t u, int64_t v, int64_t &ix, int64_t &iy) {
    ix = (u + kTurnHalf) >> kTurnShift;
    iy = (v + kTurnHalf) >> kTurnShift;
    return static_cast<uint64_t>(ix) < static_cast<uint64_t>(s.width) &&
           static_cast<uint64_t>(iy) < static_cast<uint64_t>(s.height);
}

}  // namespace

void turnRowNearestBytes(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill) {
    const int64_t u0 = line.u + kTurnHalf, v0 = line.v + kTurnHalf, du = line.du, dv = line.dv;
    int32_t first = 0, end = source.width;
    narrowSpan(u0, du, 0, static_cast<int64_t>(source.width) << kTurnShift, first, end);
    narrowSpan(v0, dv, 0, static_cast<int64_t>(source.height) << kTurnShift, first, end);
    if (first >= end) first = end = source.width;
    const uint8_t *const pixels = source.pixels;
    const size_t stride = source.stride;
    for (int32_t x = 0; x < first; ++x) out[x] = static_cast<uint8_t>(fill);
    int64_t u = u0 + first * du, v = v0 + first * dv;
    for (int32_t x = first; x < end; ++x, u += du, v += dv)
        out[x] = pixels[static_cast<size_t>(v >> kTurnShift) * stride + static_cast<size_t>(u >> kTurnShift)];
    for (int32_t x = end; x < source.width; ++x) out[x] = static_cast<uint8_t>(fill);
}

void turnRowNearestPacked(const TurnSource &source, const TurnLine &line, uint8_t *out,
                          int32_t bits, uint32_t fill) {
    const uint32_t mask = (1u << bits) - 1;
    uint32_t acc = 0;
    int held = 0;
    int64_t u = line.u, v = line.v, ix, iy;
    for (int32_t x = 0; x < source.width; ++x, u += line.du, v += line.dv) {
        uint32_t value = fill & mask;
        if (nearest(source, u, v, ix, iy)) {
            const int64_t bit = ix * bits;
            const uint8_t *p = source.row(iy) + (bit >> 3);
            const uint32_t pair = (static_cast<uint32_t>(p[0]) << 8) | p[1];
            value = (pair >> (16 - bits - (bit & 7))) & mask;
        }
        acc = (acc << bits) | value;
        held += bits;
        if (held >= 8) {
            held -= 8;
            *out++ = static_cast<uint8_t>(acc >> held);
        }
    }
    if (held > 0) *out = static_cast<uint8_t>(acc << (8 - held));
}

}  // namespace qxk
