// The 3 x 3 sample algorithms' row loops: a row processor over the whole
// bitmap, a row window per row band, one row kernel per output row (or per
// pair of rows). O(W·H) kernel work, one read per source row.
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
// obtains the output row and the source row window of each row band, begins
// progress 0..100 and writes row y = kernel(rows y − 1, y, y + 1 as stored,
// edges repeated) for y = 0 .. H − 1, the bands on the calling thread's
// threads (Zo_SetThreadCount). Returns the first failure, the callback's
// refusal or RC_SUCCESS; everything obtained is released on every path.
int filterRows3(BitmapDescriptor *bitmap, Row3Kernel kernel);

// The same result with rows y and y + 1 made together by `pair` from rows
// y − 1 .. y + 2 (a band's last odd row by `single`): a window of four padded
// source rows and two output rows per band; where stored rows are working
// rows and at least three pixels wide the window is in place instead (edge
// pixels from small padded copies). Rows are still stored one by one in
// order within a band, so with one thread progress and a refusal fall
// exactly where filterRows3 has them.
int filterRowPairs3(BitmapDescriptor *bitmap, Row3PairKernel pair, Row3Kernel single);

}  // namespace qx
