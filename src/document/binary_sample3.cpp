// Binary filter, 3 x 3 element, on working rows: three padded source rows
// rotated by pointer, each read once (the last one twice, as its own row
// below). Per row a handful of vector passes (see binary_sample_row.h).
#include <algorithm>

#include "document/binary_plan.h"
#include "document/binary_sample.h"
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

    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;
    for (int32_t y = 0; y < height; ++y) {
        if (y == 0) rows.readFirst(p, storedRow(bitmap, 0));
        rows.readNext(p, storedRow(bitmap, std::min(y + 1, height - 1)));
        const uint8_t *window[3] = {rows.previous(), rows.current(), rows.next()};
        filterSampleRow(work, window + (plan.dyMin + 1), rows.output());
        r = RowProcessorWriteRow(p, rows.output(), storedRow(bitmap, y), nullptr, 0);
        if (r != RC_SUCCESS) return r;
        rows.rotate();
    }
    return RC_SUCCESS;
}

}  // namespace qx
