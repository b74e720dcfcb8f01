// Row loop of the 3 x 3 sample filters: stored rows in increasing order, each
// read and converted once (the last row a second time, as its own next row).
#include "neighbourhood/neigh2_window3.h"

#include <algorithm>

#include "frame/padded_rows.h"
#include "frame/row_processor.h"

namespace qx {

int filterRows3(BitmapDescriptor *bitmap, Row3Kernel kernel) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    PaddedRows3 rows;
    if (rows.allocate(p) != RC_SUCCESS) return RC_NO_MEMORY;
    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;

    const int b = RowProcessorBytesPerPixel(p);
    const size_t bytes = static_cast<size_t>(p->AreaWidth) * static_cast<size_t>(b);
    const int32_t height = p->Bounds.bottom;
    rows.readFirst(p, 0);
    for (int32_t y = 0; y < height; ++y) {
        rows.readNext(p, std::min(y + 1, height - 1));
        kernel(Rows3{rows.previous(), rows.current(), rows.next()}, rows.output(), bytes, b);
        r = RowProcessorWriteRow(p, rows.output(), y, nullptr, 0);
        if (r != RC_SUCCESS) return r;
        rows.rotate();
    }
    return RC_SUCCESS;
}

}  // namespace qx
