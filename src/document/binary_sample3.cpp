// Binary filter, 3 x 3 element, on working rows: three padded source rows
// rotated by pointer, each read once (the last one twice, as its own row
// below). Per row one pass when the element is a rectangle with one offset
// (binary_sample_rect.h), else a handful of vector passes
// (binary_sample_row.h).
#include <algorithm>

#include "document/binary_plan.h"
#include "document/binary_sample.h"
#include "document/binary_sample_rect.h"
#include "document/binary_sample_row.h"
#include "frame/padded_rows.h"
#include "frame/row_processor.h"
#include "frame/validate.h"

namespace qx {

int binaryFilterSamples3(BitmapDescriptor *bitmap, const BinaryElement &element) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();

    PaddedRows3 rows;
    if (rows.allocate(p) != RC_SUCCESS) return RC_NO_MEMORY;
    const int32_t width = bitmap->Width, height = bitmap->Height;
    const int32_t b = rows.bytesPerPixel();
    const size_t scratchBytes = size_t(RowProcessorRowBytes(p)) + 2u * size_t(b);
    KernelBlock vertical(scratchBytes), doubling(scratchBytes);
    ElementPlan plan;
    if (!vertical || !doubling || buildSamplePlan(element, width, height, plan) != RC_SUCCESS)
        return RC_NO_MEMORY;

    SampleRowWork work;
    work.plan = &plan;
    work.kernels = &sampleKernels();
    work.width = width;
    work.bytesPerPixel = b;
    work.padLeft = std::max(0, -plan.dxMin);
    work.padRight = std::max(0, plan.dxMax);
    work.vertical = vertical.get() + b;
    work.doubling = doubling.get();
    SampleRect rect;
    const bool isRect = sampleRectOf(plan, b, rect);
    const SampleRectRow rectRow = sampleRectRow();
    const size_t rowBytes = size_t(width) * size_t(b);

    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;
    for (int32_t y = 0; y < height; ++y) {
        if (y == 0) rows.readFirst(p, storedRow(bitmap, 0));
        rows.readNext(p, storedRow(bitmap, std::min(y + 1, height - 1)));
        const uint8_t *window[3] = {rows.previous(), rows.current(), rows.next()};
        const uint8_t *const *byDy = window + (plan.dyMin + 1);
        if (isRect) {
            const uint8_t *rectRows[3] = {byDy[rect.rowIndex[0]], byDy[rect.rowIndex[1]],
                                          byDy[rect.rowIndex[2]]};
            rectRow(rows.output(), rectRows, rect.columns, rowBytes, rect.offset, rect.maximum,
                    work.vertical);
        } else {
            filterSampleRow(work, byDy, rows.output());
        }
        r = RowProcessorWriteRow(p, rows.output(), storedRow(bitmap, y), nullptr, 0);
        if (r != RC_SUCCESS) return r;
        rows.rotate();
    }
    return RC_SUCCESS;
}

}  // namespace qx
