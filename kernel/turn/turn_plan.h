// How a bitmap is rotated: the sampling by depth (bilinear for 8-bit gray
// and direct colour, nearest neighbour for other palettes and 1 bit) and the
// fill colour as a stored pixel. One palette read; O(ColorCount).
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qxk {

enum class TurnMethod {
    Bits,           // 1 bit: runs of packed bits, never unpacked
    NearestPacked,  // 2..7 bits of a palette (and 1 bit past a quarter turn)
    NearestBytes,   // 8-bit palette indices that are not gray levels
    Bilinear8,      // 8-bit gray (gray kind 1 or 2): indices are linear in intensity
    Bilinear555,    // 16 bits: three 5-bit fields
    Bilinear24,     // 3 colour bytes
    Bilinear32,     // 4 bytes (the fourth is interpolated like the others)
};

struct TurnPlan {
    TurnMethod method = TurnMethod::NearestPacked;
    int32_t bits = 0;
    uint32_t fillValue = 0;  // stored value: index, 5-5-5 word, or bytes 0..3 (low first)
};

TurnPlan makeTurnPlan(const BitmapDescriptor *bitmap, uint32_t fill);

// Index of the entry nearest to (r, g, b) among the first count entries
// (blue, green, red, reserved): squared distance, lowest index on ties; 0
// when there is no entry.
uint32_t nearestEntry(const uint8_t *entries, uint32_t count, uint32_t r, uint32_t g, uint32_t b);

}  // namespace qxk
