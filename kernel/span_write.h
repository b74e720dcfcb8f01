// Stores pixels of a buffer into a stored row inside spans: the kernel
// behind Zo_WriteRegionRowSpans. O(pixels in spans); packed depths copy
// whole bytes in the middle of a span and mask its ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxk {

// The stored row being written: `width` pixels of `bits` (1..8, 16, 24, 32).
struct SpanTarget {
    uint8_t *row;
    int32_t width;
    int32_t bits;
};

// Buffer pixel i (i counted from bit 0 of buffer[0]) goes to stored pixel
// x + i, for every i in a span [spans[k], spans[k + 1]), k even, count values
// (an odd last value is ignored). Spans are clipped to the stored row.
// 32-bit pixels keep their stored fourth byte.
void writeSpans(const SpanTarget &target, const uint8_t *buffer, int32_t x, const int32_t *spans,
                uint32_t count);

// Copies `bits` bits, most significant first, from bit srcBit of src to bit
// dstBit of dst, keeping every other bit of dst. Reads and writes only bytes
// that hold copied bits.
void copyBits(uint8_t *dst, uint64_t dstBit, const uint8_t *src, uint64_t srcBit, uint64_t bits);

}  // namespace qxk
