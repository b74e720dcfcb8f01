// The 3 x 3 sample algorithms' row loops: a row processor over the whole
// bitmap, padded source rows rotated by pointer, one row kernel per output
// row (or per pair of rows). O(W·H) kernel work, one read per source row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "neighbourhood/median3_rows.h"
#include "qxkrn.h"

namespace qx {

using Row3Kernel = void (*)(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);
using Row3PairKernel = void (*)(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                                int bytesPerPixel);

// Opens the row processor (whole bitmap, writes clipped to the region),
// obtains the output row and the three source rows, begins progress 0..100
// and writes row y = kernel(rows y − 1, y, y + 1 as stored, edges repeated)
// for y = 0 .. H − 1. Returns the first failure, the callback's refusal or
// RC_SUCCESS; everything obtained is released on every path.
int filterRows3(BitmapDescriptor *bitmap, Row3Kernel kernel);

// The same result with rows y and y + 1 made together by `pair` from rows
// y − 1 .. y + 2 (a last odd row by `single`): four source rows in one
// block, two output rows in another; where stored rows are working rows and
// at least three pixels wide they are read in place instead (edge pixels
// from small padded copies, row y + 1 kept for the next pair). Rows are still
// written one by one in order, so progress and a refusal fall exactly where
// filterRows3 has them.
int filterRowPairs3(BitmapDescriptor *bitmap, Row3PairKernel pair, Row3Kernel single);

}  // namespace qx
