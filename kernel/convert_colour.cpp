// Conversion between the direct-colour forms 16 (5-5-5), 24 and 32: byte
// moves, the red/blue swap and 5-bit narrowing and widening. O(width), one
// straight loop per chunk with the byte positions fixed at compile time.
#include "convert_chunks.h"
#include "convert_kernels.h"
#include "pixel_math.h"

namespace qxk {
namespace {

// Swap: the first and third colour bytes trade places (the orders differ).
template <int InBytes, int OutBytes, bool Swap>
void bytesToBytes(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t *s = in + InBytes * i;
        uint8_t *d = out + OutBytes * i;
        d[0] = s[Swap ? 2 : 0];
        d[1] = s[1];
        d[2] = s[Swap ? 0 : 2];
        // Whatever a 32-bit input held in its fourth byte is lost: s[3] is never read and the
        // output gets 0.
        if constexpr (OutBytes == 4) d[3] = 0;
    }
}

// The low field of a word lines up with the first colour byte when the
// orders agree.
template <int OutBytes, bool Swap>
void wordsToBytes(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        // Built low byte first, so the result does not depend on the processor's byte order. Bytes
        // 0x1F, 0x7C give 0x7C1F: low 31, middle 0, high 31. Bit 15 is ignored.
        const unsigned word = in[2 * i] | (static_cast<unsigned>(in[2 * i + 1]) << 8);
        const unsigned low = word & 31;
        const unsigned high = (word >> 10) & 31;
        uint8_t *d = out + OutBytes * i;
        d[0] = widen5(Swap ? high : low);
        d[1] = widen5((word >> 5) & 31);
        d[2] = widen5(Swap ? low : high);
        if constexpr (OutBytes == 4) d[3] = 0;
    }
}

template <int InBytes, bool Swap>
void bytesToWords(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t *s = in + InBytes * i;
        const unsigned low = narrow5(s[Swap ? 2 : 0]);
        const unsigned high = narrow5(s[Swap ? 0 : 2]);
        // The fields are joined without masks, so each narrowed value must stay within 0 to 31 or
        // it would spill into its neighbour.
        const unsigned word = (high << 10) | (narrow5(s[1]) << 5) | low;
        out[2 * i] = static_cast<uint8_t>(word);
        out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// Words with red and blue exchanged; bit 15 comes out 0.
void swapWords(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned word = in[2 * i] | (static_cast<unsigned>(in[2 * i + 1]) << 8);
        // Green stays in place while the outer fields move 10 bits past it: 0x001F becomes 0x7C00
        // and back.
        const unsigned swapped = ((word & 31) << 10) | (word & (31 << 5)) | ((word >> 10) & 31);
        out[2 * i] = static_cast<uint8_t>(swapped);
        out[2 * i + 1] = static_cast<uint8_t>(swapped >> 8);
    }
}

constexpr int byteSize(int form) { return form / 8; }

template <int InForm, int OutForm, bool Swap>
void colourKernel(uint8_t *row, int32_t width, const ConvertArgs &) {
    constexpr int inBytes = byteSize(InForm);
    constexpr int outBytes = byteSize(OutForm);
    // The flag is true only when pixels grow. From 24 to 32 bits, pixel 10 lands on bytes 40 to
    // 43, where input pixels 13 and 14 lie, so those must have been read first.
    runChunks<outBytes>(row, width, outBytes > inBytes, [row](int64_t first, int count, uint8_t *out) {
        const uint8_t *in = row + first * inBytes;
        if constexpr (InForm == 16 && OutForm == 16) {
            // Zo_ConvertRowFormat returns early for equal forms and orders, but pick instantiates
            // both values of Swap, so the plain copy must exist too.
            if constexpr (Swap) swapWords(in, out, count);
            else std::memcpy(out, in, static_cast<size_t>(count) * 2);
        } else if constexpr (InForm == 16) {
            wordsToBytes<outBytes, Swap>(in, out, count);
        } else if constexpr (OutForm == 16) {
            bytesToWords<inBytes, Swap>(in, out, count);
        } else {
            bytesToBytes<inBytes, outBytes, Swap>(in, out, count);
        }
    });
}

template <int InForm, int OutForm>
RowKernel pick(bool swap) {
    // Here the run-time flag turns into a template argument, which keeps the test out of the pixel
    // loops.
    return swap ? colourKernel<InForm, OutForm, true> : colourKernel<InForm, OutForm, false>;
}

template <int InForm>
RowKernel pickOut(int outForm, bool swap) {
    switch (outForm) {
    case 16: return pick<InForm, 16>(swap);
    case 24: return pick<InForm, 24>(swap);
    default: return pick<InForm, 32>(swap);
    }
}

}  // namespace

// Both forms must be 16, 24 or 32, since the default cases take any other value as 32. The orders
// are only compared, so they must already be normalised.
RowKernel selectColourKernel(const ConvertArgs &a) {
    const bool swap = a.orderIn != a.orderOut;
    switch (a.bitsIn) {
    case 16: return pickOut<16>(a.bitsOut, swap);
    case 24: return pickOut<24>(a.bitsOut, swap);
    default: return pickOut<32>(a.bitsOut, swap);
    }
}

}  // namespace qxk
