// Conversion between 8-bit gray and the direct-colour forms: luminance
// (2R + 5G + B + 4) >> 3 one way, the value repeated in every channel the
// other. O(width); straight loops per chunk that the compiler vectorises.
#include "convert_chunks.h"
#include "convert_kernels.h"
#include "pixel_math.h"

namespace qxk {
namespace {

// RedFirst: byte 0 is red (order 0), else byte 2 is.
template <int InBytes, bool RedFirst>
void bytesToGray(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t *s = in + InBytes * i;
        const unsigned r = s[RedFirst ? 0 : 2];
        const unsigned b = s[RedFirst ? 2 : 0];
        // The weights add up to 8 and the 4 rounds to nearest, so the result fits a byte: white
        // gives (2040 + 4) >> 3 = 255, pure red (510 + 4) >> 3 = 64.
        out[i] = static_cast<uint8_t>((2 * r + 5 * s[1] + b + 4) >> 3);
    }
}

// RedLow: red in bits 0-4 (order 0), else in bits 10-14.
template <bool RedLow>
void wordsToGray(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned word = in[2 * i] | (static_cast<unsigned>(in[2 * i + 1]) << 8);
        const unsigned low = widen5(word & 31);
        const unsigned high = widen5((word >> 10) & 31);
        const unsigned r = RedLow ? low : high;
        const unsigned b = RedLow ? high : low;
        // The fields are widened before they are weighted, so words go through the same formula as
        // byte pixels.
        out[i] = static_cast<uint8_t>((2 * r + 5 * widen5((word >> 5) & 31) + b + 4) >> 3);
    }
}

template <int OutBytes>
void grayToBytes(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        uint8_t *d = out + OutBytes * i;
        // With three equal channels the colour order makes no difference, so the kernels from gray
        // take no order.
        d[0] = d[1] = d[2] = in[i];
        if constexpr (OutBytes == 4) d[3] = 0;
    }
}

void grayToWords(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned v = narrow5(in[i]);
        const unsigned word = (v << 10) | (v << 5) | v;
        out[2 * i] = static_cast<uint8_t>(word);
        out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

template <int InForm, bool RedFirst>
void toGray(uint8_t *row, int32_t width, const ConvertArgs &) {
    // Gray pixel i goes to byte i, never past the start of its own input, so the row can be
    // contracted from the front.
    runChunks<1>(row, width, false, [row](int64_t first, int count, uint8_t *out) {
        const uint8_t *in = row + first * (InForm / 8);
        if constexpr (InForm == 16) {
            wordsToGray<RedFirst>(in, out, count);
        } else {
            bytesToGray<InForm / 8, RedFirst>(in, out, count);
        }
    });
}

template <int OutForm>
void fromGray(uint8_t *row, int32_t width, const ConvertArgs &) {
    // Every output pixel is wider than its input. At 24 bits, pixel 1 fills bytes 3 to 5, which
    // still hold gray pixels 3 to 5, so later pixels must be read before earlier ones are stored.
    runChunks<OutForm / 8>(row, width, true, [row](int64_t first, int count, uint8_t *out) {
        const uint8_t *in = row + first;
        if constexpr (OutForm == 16) {
            grayToWords(in, out, count);
        } else {
            grayToBytes<OutForm / 8>(in, out, count);
        }
    });
}

template <int InForm>
RowKernel pickToGray(int order) {
    // Order 1 is B,G,R, so red is not first. For words the same flag arrives as RedLow.
    return order == 1 ? toGray<InForm, false> : toGray<InForm, true>;
}

}  // namespace

// Exactly one side must be gray and the other 16, 24 or 32, because the defaults take anything
// else as 32. Only orderIn matters, and only towards gray.
RowKernel selectGrayKernel(const ConvertArgs &a) {
    if (a.bitsIn == kGrayForm) {
        switch (a.bitsOut) {
        case 16: return fromGray<16>;
        case 24: return fromGray<24>;
        default: return fromGray<32>;
        }
    }
    switch (a.bitsIn) {
    case 16: return pickToGray<16>(a.orderIn);
    case 24: return pickToGray<24>(a.orderIn);
    default: return pickToGray<32>(a.orderIn);
    }
}

}  // namespace qxk
