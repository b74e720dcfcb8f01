// Span writes into stored rows at every depth. Hot loop: one memcpy per span
// at 8, 16 and 24 bits, a masked merge of whole words at 32 bits, and for
// packed depths a byte copy with masked end bytes (shifted when the buffer
// and the row disagree on the bit position).
#include "span_write.h"

#include <algorithm>
#include <cstring>

namespace qxk {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "32-bit merge assumes little-endian");

// A span clipped to the stored row: buffer pixels [begin, end).
struct Clipped {
    int64_t begin, end;
};

Clipped clip(const SpanTarget &t, int32_t x, int32_t s, int32_t e) {
    const int64_t lo = std::max<int64_t>({s, -int64_t{x}, 0});
    const int64_t hi = std::min<int64_t>(e, int64_t{t.width} - x);
    return {lo, hi};
}

// Ones at bits [from, to) of a byte counted from the most significant bit.
inline uint8_t bitMask(unsigned from, unsigned to) {
    return static_cast<uint8_t>((0xFFu >> from) & ~(0xFFu >> to));
}

inline void mergeByte(uint8_t &dst, uint8_t value, uint8_t mask) {
    dst = static_cast<uint8_t>((dst & ~mask) | (value & mask));
}

void copyBitsAligned(uint8_t *dst, const uint8_t *src, unsigned bit, uint64_t bits) {
    if (bit + bits <= 8) {
        mergeByte(*dst, *src, bitMask(bit, static_cast<unsigned>(bit + bits)));
        return;
    }
    if (bit != 0) {
        mergeByte(*dst++, *src++, bitMask(bit, 8));
        bits -= 8 - bit;
    }
    const size_t whole = static_cast<size_t>(bits >> 3);
    std::memcpy(dst, src, whole);
    const unsigned rest = static_cast<unsigned>(bits & 7);
    if (rest != 0) mergeByte(dst[whole], src[whole], bitMask(0, rest));
}

// Shifted copy: one destination byte (or part of one) per step.
void copyBitsShifted(uint8_t *dst, unsigned dbit, const uint8_t *src, unsigned sbit,
                     uint64_t bits) {
    uint64_t d = dbit, s = sbit;
    while (bits > 0) {
        const unsigned dIn = static_cast<unsigned>(d & 7);
        const unsigned sIn = static_cast<unsigned>(s & 7);
        const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(8 - dIn, bits));
        const uint8_t *sp = src + (s >> 3);
        unsigned window = static_cast<unsigned>(sp[0]) << 8;
        if (sIn + chunk > 8) window |= sp[1];
        const unsigned value = (window >> (16 - sIn - chunk)) & ((1u << chunk) - 1);
        const unsigned shift = 8 - dIn - chunk;
        mergeByte(dst[d >> 3], static_cast<uint8_t>(value << shift),
                  static_cast<uint8_t>(((1u << chunk) - 1) << shift));
        d += chunk;
        s += chunk;
        bits -= chunk;
    }
}

void writeRun32(uint8_t *dst, const uint8_t *src, int64_t pixels) {
    for (int64_t i = 0; i < pixels; ++i) {
        uint32_t d, s;
        std::memcpy(&d, dst + i * 4, 4);
        std::memcpy(&s, src + i * 4, 4);
        d = (d & 0xFF000000u) | (s & 0x00FFFFFFu);
        std::memcpy(dst + i * 4, &d, 4);
    }
}

}  // namespace

void copyBits(uint8_t *dst, uint64_t dstBit, const uint8_t *src, uint64_t srcBit, uint64_t bits) {
    if (bits == 0) return;
    dst += dstBit >> 3;
    src += srcBit >> 3;
    const unsigned dbit = static_cast<unsigned>(dstBit & 7);
    const unsigned sbit = static_cast<unsigned>(srcBit & 7);
    if (dbit == sbit) {
        copyBitsAligned(dst, src, dbit, bits);
    } else {
        copyBitsShifted(dst, dbit, src, sbit, bits);
    }
}

void writeSpans(const SpanTarget &t, const uint8_t *buffer, int32_t x, const int32_t *spans,
                uint32_t count) {
    const int64_t bytesPerPixel = t.bits / 8;
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        const Clipped c = clip(t, x, spans[k], spans[k + 1]);
        if (c.begin >= c.end) continue;
        const int64_t n = c.end - c.begin;
        const int64_t column = x + c.begin;
        switch (t.bits) {
        case 8:
        case 16:
        case 24:
            std::memcpy(t.row + column * bytesPerPixel, buffer + c.begin * bytesPerPixel,
                        static_cast<size_t>(n * bytesPerPixel));
            break;
        case 32:
            writeRun32(t.row + column * 4, buffer + c.begin * 4, n);
            break;
        default:
            copyBits(t.row, static_cast<uint64_t>(column * t.bits), buffer,
                     static_cast<uint64_t>(c.begin * t.bits), static_cast<uint64_t>(n * t.bits));
            break;
        }
    }
}

}  // namespace qxk
