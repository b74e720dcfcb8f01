// What the skew search reads from the pixels of a bitmap: for 1 bit which bit
// value is bright, for every other depth the luminance (2R + 5G + B + 4) >> 3
// of each pixel. Setting up costs one palette read; rows cost O(width).
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

struct SkewSource {
    int32_t bits = 0;           // BitsPerPixel
    int32_t width = 0;          // pixels per row
    bool redLast = false;       // ColorOrder 1: red in the high field / byte 2
    bool oneIsBright = true;    // 1 bit: bit value 1 is the bright one
    bool storedIsLuma = false;  // 8 bits with luminance(entry i) == i for all 256
    uint8_t luma[256] = {};     // 2..8 bits: luminance per index, 0 past ColorCount
};

// Reads the palette of a bitmap of 1..8 bits (Palette 0, or a read of other
// than ColorCount entries -> RC_BAD_BITMAP) and fills the source.
int prepareSkewSource(const BitmapDescriptor *bitmap, SkewSource &source);

// Width luminance bytes of one stored row (not for 1 bit). The stored row must
// be readable one byte past its last pixel (packed depths read byte pairs).
void lumaRow(const SkewSource &source, const uint8_t *stored, uint8_t *out);

}  // namespace qx
