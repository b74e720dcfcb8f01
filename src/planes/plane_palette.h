// Palette entries of a palette-based bitmap for row expansion: 256 entries,
// those at and above ColorCount zero (black). O(ColorCount).
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

constexpr uint32_t kEntryBytes = 4;
constexpr uint32_t kMaxEntries = 256;

// Fills entries (kMaxEntries * kEntryBytes bytes) from the bitmap's palette.
// False when the bitmap has no palette, ColorCount is 0, or fewer than
// ColorCount entries can be read.
bool readPlaneEntries(const BitmapDescriptor *bitmap, uint8_t *entries);

}  // namespace qx
