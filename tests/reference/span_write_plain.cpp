// Plain span writes: every pixel tested against the row and stored on its
// own, bit by bit at packed depths. O(pixels in spans x bits).
#include "reference/span_write_plain.h"

#include <algorithm>

namespace qxk {
namespace {

// Value of pixel i of a packed row (bits 1..8), most significant bit first.
uint32_t getPacked(const uint8_t *row, int64_t i, int bits) {
    uint32_t v = 0;
    for (int b = 0; b < bits; ++b) {
        const int64_t bit = i * bits + b;
        v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return v;
}

void setPacked(uint8_t *row, int64_t i, int bits, uint32_t v) {
    for (int b = 0; b < bits; ++b) {
        const int64_t bit = i * bits + b;
        const uint8_t m = static_cast<uint8_t>(0x80u >> (bit & 7));
        const bool on = ((v >> (bits - 1 - b)) & 1u) != 0;
        row[bit >> 3] = static_cast<uint8_t>(on ? (row[bit >> 3] | m) : (row[bit >> 3] & ~m));
    }
}

}  // namespace

void writeSpansReference(const SpanTarget &t, const uint8_t *buffer, int32_t x,
                         const int32_t *spans, uint32_t count) {
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        // Buffer pixels from 0 on, stored pixels inside the row.
        for (int64_t i = std::max(spans[k], 0); i < spans[k + 1]; ++i) {
            const int64_t column = x + i;
            if (column < 0) continue;
            if (column >= t.width) break;
            if (t.bits <= 8) {
                setPacked(t.row, column, t.bits, getPacked(buffer, i, t.bits));
                continue;
            }
            const int copied = t.bits == 32 ? 3 : t.bits / 8;
            for (int b = 0; b < copied; ++b) {
                t.row[column * (t.bits / 8) + b] = buffer[i * (t.bits / 8) + b];
            }
        }
    }
}

}  // namespace qxk
