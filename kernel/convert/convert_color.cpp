// Conversion between the direct-colour forms 16 (5-5-5), 24 and 32: byte
// moves, red/blue swap, 5-bit narrowing and widening. O(width); one straight
// loop per chunk, byte positions fixed at compile time, baseline and AVX2.
#include <bit>
#include <cstring>

#include "convert_chunks.h"
#include "convert_kernels.h"
#include "pixel_math.h"
#include "qx_isa.h"

namespace qxk {
namespace {

// Turns rows of direct-colour pixels into another form or byte order in place. The selector at the
// end resolves forms, order and instruction set into one template instance, so the returned kernel
// tests none of them per pixel and ignores its ConvertArgs. That kernel hands runChunks a callback
// which converts one chunk into a local buffer, and runChunks copies the buffer back over the row.
// The row needs room for width pixels of the wider form.
static_assert(std::endian::native == std::endian::little, "words hold little-endian pixels");

// Swap: the first and third colour bytes trade places (the orders differ).
// A 32-bit pixel is written as one word (fourth byte 0), which the compiler
// vectorises where it does not for four byte stores.
template <int InBytes, int OutBytes, bool Swap>
QX_ALWAYS_INLINE void bytesToBytes(const uint8_t *__restrict in, uint8_t *__restrict out,
                                   int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t *s = in + InBytes * i;
        if constexpr (OutBytes == 4) {
            // With Swap, source bytes 10, 20, 30 give 30 | 20 << 8 | 10 << 16, stored as 30, 20,
            // 10, 0. The fourth byte of a 32-bit source is not read, so its value is lost.
            const uint32_t pixel = s[Swap ? 2 : 0] | (static_cast<uint32_t>(s[1]) << 8) |
                                   (static_cast<uint32_t>(s[Swap ? 0 : 2]) << 16);
            std::memcpy(out + 4 * i, &pixel, 4);
        } else {
            uint8_t *d = out + OutBytes * i;
            d[0] = s[Swap ? 2 : 0];
            d[1] = s[1];
            d[2] = s[Swap ? 0 : 2];
        }
    }
}

// The low field of a word lines up with the first colour byte when the
// orders agree.
template <int OutBytes, bool Swap>
QX_ALWAYS_INLINE void wordsToBytes(const uint8_t *__restrict in, uint8_t *__restrict out,
                                   int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned word = in[2 * i] | (static_cast<unsigned>(in[2 * i + 1]) << 8);
        const unsigned low = word & 31;
        // The masks drop bit 15, so a source word with that bit set converts like one without it.
        const unsigned high = (word >> 10) & 31;
        const uint8_t first = widen5(Swap ? high : low);
        const uint8_t second = widen5((word >> 5) & 31);
        const uint8_t third = widen5(Swap ? low : high);
        if constexpr (OutBytes == 4) {
            const uint32_t pixel =
                first | (static_cast<uint32_t>(second) << 8) | (static_cast<uint32_t>(third) << 16);
            std::memcpy(out + 4 * i, &pixel, 4);
        } else {
            uint8_t *d = out + 3 * i;
            d[0] = first;
            d[1] = second;
            d[2] = third;
        }
    }
}

// Inverse layout of wordsToBytes: without Swap the first colour byte lands in bits 0-4. The fields
// are joined by OR, so narrow5 must return at most 31 or it would spill into its neighbour.
template <int InBytes, bool Swap>
QX_ALWAYS_INLINE void bytesToWords(const uint8_t *__restrict in, uint8_t *__restrict out,
                                   int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t *s = in + InBytes * i;
        const unsigned low = narrow5(s[Swap ? 2 : 0]);
        const unsigned high = narrow5(s[Swap ? 0 : 2]);
        const unsigned word = (high << 10) | (narrow5(s[1]) << 5) | low;
        out[2 * i] = static_cast<uint8_t>(word);
        out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// Words with red and blue exchanged; bit 15 comes out 0.
QX_ALWAYS_INLINE void swapWords(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned word = in[2 * i] | (static_cast<unsigned>(in[2 * i + 1]) << 8);
        // The middle field keeps its place under the mask 0x03E0 while the outer two cross over:
        // 0x001F becomes 0x7C00 and the reverse.
        const unsigned swapped = ((word & 31) << 10) | (word & (31 << 5)) | ((word >> 10) & 31);
        out[2 * i] = static_cast<uint8_t>(swapped);
        out[2 * i + 1] = static_cast<uint8_t>(swapped >> 8);
    }
}

// One chunk of count pixels from in to out.
template <int InForm, int OutForm, bool Swap>
QX_ALWAYS_INLINE void convertChunk(const uint8_t *__restrict in, uint8_t *__restrict out,
                                   int count) {
    constexpr int inBytes = InForm / 8;
    constexpr int outBytes = OutForm / 8;
    if constexpr (InForm == 16 && OutForm == 16) {
        if constexpr (Swap) {
            swapWords(in, out, count);
        } else {
            // Same form and same order: the chunk passes through unchanged. pickOut instantiates
            // this pair too, so it has to compile.
            std::memcpy(out, in, static_cast<size_t>(count) * 2);
        }
    } else if constexpr (InForm == 16) {
        wordsToBytes<outBytes, Swap>(in, out, count);
    } else if constexpr (OutForm == 16) {
        bytesToWords<inBytes, Swap>(in, out, count);
    } else {
        bytesToBytes<inBytes, outBytes, Swap>(in, out, count);
    }
}

template <int InForm, int OutForm, bool Swap>
QX_ALWAYS_INLINE void convertColour(uint8_t *row, int32_t width) {
    // The input offset scales with the source pixel size, while runChunks scales the output offset
    // with the target size; first counts pixels, not bytes.
    auto chunk = [row](int64_t first, int count, uint8_t *out) QX_ALWAYS_INLINE_LAMBDA {
        convertChunk<InForm, OutForm, Swap>(row + first * (InForm / 8), out, count);
    };
    // Widening 600 pixels from 16 to 32 bits starts at pixel 512, reading bytes 1024-1199 and
    // writing 2048-2399. The chunk at 256 then writes 1024-2047, whose input is already converted.
    // Forms of equal size overwrite exactly their own input, so forward order serves them.
    runChunks<OutForm / 8>(row, width, OutForm > InForm, chunk);
}

template <int InForm, int OutForm, bool Swap>
void colourBase(uint8_t *row, int32_t width, const ConvertArgs &) {
    convertColour<InForm, OutForm, Swap>(row, width);
}

// Must run only on a processor with AVX2, which pick checks. The helpers and the lambda are marked
// for inlining so that the loops are built for this function's target.
template <int InForm, int OutForm, bool Swap>
QX_TARGET_AVX2 void colourAvx2(uint8_t *row, int32_t width, const ConvertArgs &) {
    convertColour<InForm, OutForm, Swap>(row, width);
}

// Makes the run-time swap flag a template argument here, once per selection, which keeps the test
// out of the pixel loops.
template <int InForm, int OutForm>
RowKernel pick(bool swap) {
    if (qx::isaUses(qx::Isa::Avx2)) {
        return swap ? colourAvx2<InForm, OutForm, true> : colourAvx2<InForm, OutForm, false>;
    }
    return swap ? colourBase<InForm, OutForm, true> : colourBase<InForm, OutForm, false>;
}

template <int InForm>
RowKernel pickOut(int outForm, bool swap) {
    switch (outForm) {
    case 16: return pick<InForm, 16>(swap);
    case 24: return pick<InForm, 24>(swap);
    // Values other than 16 and 24 are taken as 32, so gray and packed forms must be routed
    // elsewhere first, as selectKernel does.
    default: return pick<InForm, 32>(swap);
    }
}

}  // namespace

RowKernel selectColourKernel(const ConvertArgs &a) {
    // Only the difference between the orders matters, because exchanging the outer channels is its
    // own inverse.
    const bool swap = a.orderIn != a.orderOut;
    switch (a.bitsIn) {
    case 16: return pickOut<16>(a.bitsOut, swap);
    case 24: return pickOut<24>(a.bitsOut, swap);
    default: return pickOut<32>(a.bitsOut, swap);
    }
}

}  // namespace qxk
