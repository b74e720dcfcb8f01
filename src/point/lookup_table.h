// The lookup-table engine: a 256-entry table applied to every channel value,
// through the palette (palette-based bitmap without a region, at most 256
// entries) or through the row processor inside the region (one lookup per
// channel byte).
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

// A per-colour change of the palette path: rewrites bgr[0..2] in place.
using EntryTransform = void (*)(uint8_t *bgr, const void *context);

// The palette path with any per-entry transform: RC_BAD_BITMAP for a missing
// or short palette, reports fromPercent before and toPercent after writing the
// palette (one row of the usual stepping).
int palettePath(BitmapDescriptor *bitmap, EntryTransform transform, const void *context,
                int32_t fromPercent, int32_t toPercent);

// The palette path with a table on one channel selector (0 all, 1 red,
// 2 green, 3 blue).
int paletteTablePath(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t channel,
                     int32_t fromPercent, int32_t toPercent);

// The row path: the table on the working rows inside the region.
int ApplyLookupTable(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t channel,
                     int32_t fromPercent, int32_t toPercent);

// The path choice every table operation makes after its own tests: palette
// path when BitsPerPixel < 16 and Region is 0, else ApplyLookupTable.
int applyTable(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t channel,
               int32_t fromPercent, int32_t toPercent);

}  // namespace qx
