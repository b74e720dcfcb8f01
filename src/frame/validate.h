// Descriptor tests shared by every operation: the bitmap test, palette-based
// versus direct colour, logical-to-stored row mapping, byte-aligned left edges
// and the index-or-address filter argument. All O(1).
#pragma once

#include <cstdint>

#include "qxkrn.h"
#include "qximg.h"

namespace qx {

// The bitmap test: RC_BAD_BITMAP for a null pointer, a descriptor without
// bit 0 of Flags, or one that disagrees with its storage; else RC_SUCCESS.
inline int testBitmap(const BitmapDescriptor *bitmap) {
    if (bitmap == nullptr || (bitmap->Flags & ZO_FLAG_ALLOCATED) == 0) return RC_BAD_BITMAP;
    return Zo_CheckBitmap(bitmap) == RC_SUCCESS ? RC_SUCCESS : RC_BAD_BITMAP;
}

inline bool isUsable(const BitmapDescriptor *bitmap) { return testBitmap(bitmap) == RC_SUCCESS; }

// Pixels hold palette indices below 16 bits (a signed comparison).
inline bool isPaletteBased(const BitmapDescriptor *bitmap) { return bitmap->BitsPerPixel < 16; }

// Stored row of logical row y (y = 0 at the top as displayed).
inline int32_t storedRow(const BitmapDescriptor *bitmap, int32_t y) {
    return bitmap->RowDirection == ZO_ROWS_BOTTOM_UP ? bitmap->Height - 1 - y : y;
}

// Left edge rounded down so that the first pixel starts a byte.
inline int32_t alignLeft(int32_t left, int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 3: case 5: case 7: return left & ~7;
    case 2: case 6: return left & ~3;
    case 4: return left & ~1;
    default: return left;
    }
}

// Bytes that hold `pixels` pixels of the given depth: (pixels * bits + 7) / 8.
inline uint32_t packedBytes(int64_t pixels, int32_t bitsPerPixel) {
    return static_cast<uint32_t>((pixels * bitsPerPixel + 7) / 8);
}

// A filter argument below 65536 is an index into a predefined table.
inline bool isPredefinedIndex(const void *argument, uint32_t &index) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(argument);
    if (value >= ZO_PREDEFINED_LIMIT) return false;
    index = static_cast<uint32_t>(value);
    return true;
}

}  // namespace qx
