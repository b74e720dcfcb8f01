// Histogram gathering: counts one channel (0 luminance, 1 red, 2 green,
// 3 blue) of the stored pixels inside the region, one lookup or add per pixel
// (a byte at a time for 1-bit bitmaps), reporting fromPercent..toPercent.
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

int GatherHistogram(BitmapDescriptor *bitmap, uint32_t *counts, uint32_t channel,
                    uint32_t fromPercent, uint32_t toPercent);

}  // namespace qx
