// The 3 x 3 sample algorithms' row loop: a row processor over the whole
// bitmap, three padded source rows rotated by pointer, one row kernel per
// output row. O(W·H) kernel calls' worth of work, one read per source row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "neighbourhood/neigh2_median9.h"
#include "qxkrn.h"

namespace qx {

using Row3Kernel = void (*)(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);

// Opens the row processor (whole bitmap, writes clipped to the region),
// obtains the output row and the three source rows, begins progress 0..100
// and writes row y = kernel(rows y − 1, y, y + 1 as stored, edges repeated)
// for y = 0 .. H − 1. Returns the first failure, the callback's refusal or
// RC_SUCCESS; everything obtained is released on every path.
int filterRows3(BitmapDescriptor *bitmap, Row3Kernel kernel);

}  // namespace qx
