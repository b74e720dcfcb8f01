// Skew measurement: an exhaustive search over 47 slopes (23 rows down to 23
// rows up in 128 columns) scoring how alike each pixel is to its partner
// along the slope. O(47 * Height * Width); one pass over the rows, holding
// 48 converted rows (packed 1-bit rows, or one luminance byte per pixel).
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

// Stores the angle of the best slope (hundredths of a degree, positive for
// lines rising to the right as displayed) after all passes; reports progress
// fromPercent..toPercent. RC_SUCCESS, RC_BAD_BITMAP, RC_NO_MEMORY or the
// callback's refusal (then nothing is stored).
int MeasureSkew(BitmapDescriptor *bitmap, int32_t *angle, int32_t fromPercent,
                int32_t toPercent);

}  // namespace qx
