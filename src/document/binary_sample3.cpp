// Binary filter, 3 x 3 element, on working rows: a three-row window of
// padded logical rows (frame/row_window.h), each read once. Per row one pass when the element is a rectangle with one offset
// (binary_sample_rect.h), else a handful of vector passes
// (binary_sample_row.h).
#include <algorithm>

#include "document/binary_plan.h"
#include "document/binary_sample.h"
#include "document/binary_sample_rect.h"
#include "document/binary_sample_row.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "frame/validate.h"

namespace qx {

int binaryFilterSamples3(BitmapDescriptor *bitmap, const BinaryElement &element) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();

    const int32_t width = bitmap->Width, height = bitmap->Height;
    const int32_t b = RowProcessorBytesPerPixel(p);
    const size_t scratchBytes = size_t(RowProcessorRowBytes(p)) + 2u * size_t(b);
    RowWindowShape shape;
    shape.logical = true;
    RowWindow rows;
    KernelBlock output(scratchBytes);
    if (!output || rows.open(p, shape, 0, height) != RC_SUCCESS) return RC_NO_MEMORY;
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
        rows.advance(y);
        const uint8_t *window[3] = {rows.row(-1), rows.row(0), rows.row(1)};
        const uint8_t *const *byDy = window + (plan.dyMin + 1);
        if (isRect) {
            const uint8_t *rectRows[3] = {byDy[rect.rowIndex[0]], byDy[rect.rowIndex[1]],
                                          byDy[rect.rowIndex[2]]};
            rectRow(output.get(), rectRows, rect.columns, rowBytes, rect.offset, rect.maximum,
                    work.vertical);
        } else {
            filterSampleRow(work, byDy, output.get());
        }
        r = RowProcessorWriteRow(p, output.get(), storedRow(bitmap, y), nullptr, 0);
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

}  // namespace qx
