// Rows of any depth as one luminance byte per pixel, (2R + 5G + B + 4) >> 3
// through the palette (indices past ColorCount read black): the reading every
// clean-up operation shares. O(width) per row, one table lookup per pixel
// for palette depths.
#pragma once

#include <cstdint>

#include "document/skew_source.h"
#include "guards/kernel_block.h"
#include "qxkrn.h"

namespace qx {

class LumaRows {
public:
    // RC_SUCCESS, RC_BAD_BITMAP (palette unreadable) or RC_NO_MEMORY.
    int prepare(const BitmapDescriptor *bitmap);
    // Width luminances of stored row y into out.
    void read(const BitmapDescriptor *bitmap, int32_t y, uint8_t *out);
    // The luminance of palette index i (1..8 bits).
    uint8_t paletteLuma(uint32_t i) const { return source_.luma[i & 255]; }
    bool oneBit() const { return source_.bits == 1; }

private:
    SkewSource source_;
    KernelBlock staging_;
};

}  // namespace qx
