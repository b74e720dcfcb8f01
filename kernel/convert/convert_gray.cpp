// Conversion between 8-bit gray and the direct-colour forms: luminance
// (2R + 5G + B + 4) >> 3 one way, the value in every channel the other.
// O(width); straight loops per chunk, vectorised, baseline and AVX2 builds.
#include <bit>
#include <cstring>

#include "convert_chunks.h"
#include "convert_kernels.h"
#include "pixel_math.h"
#include "qx_isa.h"

namespace qxk {
namespace {

// Converts rows in place between one gray byte per pixel and 16, 24 or 32-bit colour. The selector
// picks the direction from bitsIn, then a template instance for the colour form, the instruction
// set and, towards gray, the channel order. Both directions work through runChunks, but gray
// output shrinks the row and runs forward, while colour output grows it and runs backward. From
// gray the order is irrelevant, since the three channels are equal.
static_assert(std::endian::native == std::endian::little, "words hold little-endian pixels");

// RedFirst: byte 0 is red (order 0), else byte 2 is.
template <int InBytes, bool RedFirst>
QX_ALWAYS_INLINE void bytesToGray(const uint8_t *__restrict in, uint8_t *__restrict out,
                                  int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t *s = in + InBytes * i;
        const unsigned r = s[RedFirst ? 0 : 2];
        const unsigned b = s[RedFirst ? 2 : 0];
        // The weights add up to 8 and the 4 rounds to nearest. Red 100, green 50, blue 200 give
        // (200 + 250 + 200 + 4) >> 3 = 81; three times 255 gives 2044 >> 3 = 255, so the cast
        // loses nothing.
        out[i] = static_cast<uint8_t>((2 * r + 5 * s[1] + b + 4) >> 3);
    }
}

// RedLow: red in bits 0-4 (order 0), else in bits 10-14.
template <bool RedLow>
QX_ALWAYS_INLINE void wordsToGray(const uint8_t *__restrict in, uint8_t *__restrict out,
                                  int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned word = in[2 * i] | (static_cast<unsigned>(in[2 * i + 1]) << 8);
        const unsigned low = widen5(word & 31);
        const unsigned high = widen5((word >> 10) & 31);
        // Red weighs twice as much as blue, so a wrong order would change the gray value. Fields
        // are widened before weighting to share the scale of byte pixels.
        const unsigned r = RedLow ? low : high;
        const unsigned b = RedLow ? high : low;
        out[i] = static_cast<uint8_t>((2 * r + 5 * widen5((word >> 5) & 31) + b + 4) >> 3);
    }
}

template <int OutBytes>
QX_ALWAYS_INLINE void grayToBytes(const uint8_t *__restrict in, uint8_t *__restrict out,
                                  int count) {
    for (int i = 0; i < count; ++i) {
        if constexpr (OutBytes == 4) {  // one word per pixel, fourth byte 0
            // The product copies the value into three bytes without carries: 0x12 becomes
            // 0x00121212.
            const uint32_t pixel = in[i] * 0x010101u;
            std::memcpy(out + 4 * i, &pixel, 4);
        } else {
            uint8_t *d = out + 3 * i;
            d[0] = d[1] = d[2] = in[i];
        }
    }
}

QX_ALWAYS_INLINE void grayToWords(const uint8_t *__restrict in, uint8_t *__restrict out,
                                  int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned v = narrow5(in[i]);
        // One narrowed value fills the three fields; 31 gives 0x7FFF, with bit 15 clear.
        const unsigned word = (v << 10) | (v << 5) | v;
        out[2 * i] = static_cast<uint8_t>(word);
        out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

template <int InForm, bool RedFirst>
QX_ALWAYS_INLINE void toGray(uint8_t *row, int32_t width) {
    auto chunk = [row](int64_t first, int count, uint8_t *out) QX_ALWAYS_INLINE_LAMBDA {
        const uint8_t *in = row + first * (InForm / 8);
        if constexpr (InForm == 16) {
            // The same flag serves both layouts: order 0 has red in byte 0 of byte pixels and in
            // the low field of words.
            wordsToGray<RedFirst>(in, out, count);
        } else {
            bytesToGray<InForm / 8, RedFirst>(in, out, count);
        }
    };
    // Forward is required: the second chunk of a 24-bit row writes bytes 256-511, which the first
    // chunk has already read.
    runChunks<1>(row, width, false, chunk);
}

template <int OutForm>
QX_ALWAYS_INLINE void fromGray(uint8_t *row, int32_t width) {
    auto chunk = [row](int64_t first, int count, uint8_t *out) QX_ALWAYS_INLINE_LAMBDA {
        if constexpr (OutForm == 16) {
            grayToWords(row + first, out, count);
        } else {
            grayToBytes<OutForm / 8>(row + first, out, count);
        }
    };
    // For 300 pixels to 24 bits, pixels 256-299 go first, to bytes 768-899. Starting with chunk 0
    // would write bytes 0-767 over gray values still to be read.
    runChunks<OutForm / 8>(row, width, true, chunk);
}

template <int InForm, bool RedFirst>
void toGrayBase(uint8_t *row, int32_t width, const ConvertArgs &) {
    toGray<InForm, RedFirst>(row, width);
}

template <int InForm, bool RedFirst>
QX_TARGET_AVX2 void toGrayAvx2(uint8_t *row, int32_t width, const ConvertArgs &) {
    toGray<InForm, RedFirst>(row, width);
}

template <int OutForm>
void fromGrayBase(uint8_t *row, int32_t width, const ConvertArgs &) {
    fromGray<OutForm>(row, width);
}

template <int OutForm>
QX_TARGET_AVX2 void fromGrayAvx2(uint8_t *row, int32_t width, const ConvertArgs &) {
    fromGray<OutForm>(row, width);
}

template <int OutForm>
RowKernel pickFromGray() {
    // The AVX2 instance may be returned only after this test, as its code needs that instruction
    // set.
    return qx::isaUses(qx::Isa::Avx2) ? fromGrayAvx2<OutForm> : fromGrayBase<OutForm>;
}

template <int InForm>
RowKernel pickToGray(int order) {
    if (qx::isaUses(qx::Isa::Avx2)) {
        // Order 1 means blue first; other values are treated as red first.
        return order == 1 ? toGrayAvx2<InForm, false> : toGrayAvx2<InForm, true>;
    }
    return order == 1 ? toGrayBase<InForm, false> : toGrayBase<InForm, true>;
}

}  // namespace

RowKernel selectGrayKernel(const ConvertArgs &a) {
    // Gray input is tested first, and bitsOut must then be a colour form, because values other
    // than 16 and 24 select the 32-bit kernel.
    if (a.bitsIn == kGrayForm) {
        switch (a.bitsOut) {
        case 16: return pickFromGray<16>();
        case 24: return pickFromGray<24>();
        default: return pickFromGray<32>();
        }
    }
    switch (a.bitsIn) {
    case 16: return pickToGray<16>(a.orderIn);
    case 24: return pickToGray<24>(a.orderIn);
    default: return pickToGray<32>(a.orderIn);
    }
}

}  // namespace qxk
