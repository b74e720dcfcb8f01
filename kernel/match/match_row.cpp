// One working row to packed palette indices: a table lookup per gray pixel,
// a cache lookup (and a search on a miss) per colour pixel, and a bit
// accumulator that writes each output byte once it is full. O(width).
#include "match_state.h"

namespace qxk {
namespace {

// Writes width indices, most significant bit first. An output byte is
// written only after the pixels in it have been read, and it never lies
// after the input of a pixel still to be read, so out may be in.
template <int Bits, class IndexOf>
void packIndices(uint8_t *out, int64_t width, IndexOf indexOf) {
    if constexpr (Bits == 8) {
        for (int64_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(indexOf(x));
    } else {
        uint32_t held = 0;
        int heldBits = 0;
        for (int64_t x = 0; x < width; ++x) {
            held = (held << Bits) | indexOf(x);
            heldBits += Bits;
            if (heldBits >= 8) {
                heldBits -= 8;
                *out++ = static_cast<uint8_t>(held >> heldBits);
            }
        }
        if (heldBits > 0) *out = static_cast<uint8_t>(held << (8 - heldBits));
    }
}

template <int Bits>
void matchAtDepth(MatchState &s, const uint8_t *in, uint8_t *out, int64_t width) {
    if (s.grayWork) {
        const uint8_t *table = s.grayIndex;
        packIndices<Bits>(out, width, [in, table](int64_t x) -> uint32_t { return table[in[x]]; });
    } else {
        packIndices<Bits>(out, width, [in, &s](int64_t x) -> uint32_t {
            const uint8_t *p = in + 3 * x;
            return s.cachedNearest(p[0] | (static_cast<uint32_t>(p[1]) << 8) |
                                   (static_cast<uint32_t>(p[2]) << 16));
        });
    }
}

}  // namespace

void MatchState::matchRow(const uint8_t *in, uint8_t *out, int32_t width) {
    switch (bits) {
    case 1: matchAtDepth<1>(*this, in, out, width); return;
    case 2: matchAtDepth<2>(*this, in, out, width); return;
    case 3: matchAtDepth<3>(*this, in, out, width); return;
    case 4: matchAtDepth<4>(*this, in, out, width); return;
    case 5: matchAtDepth<5>(*this, in, out, width); return;
    case 6: matchAtDepth<6>(*this, in, out, width); return;
    case 7: matchAtDepth<7>(*this, in, out, width); return;
    default: matchAtDepth<8>(*this, in, out, width); return;
    }
}

}  // namespace qxk
