// Zo_SpatialFilterBitmap: convolution with a caller's or a predefined square
// kernel over logical rows, edges repeated, stored inside the region only.
// Cost: taps x samples multiply-adds; rows come from a row window
// (frame/row_window.h), each read and converted once.
#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"
#include "neighbourhood/predefined_kernels.h"
#include "neighbourhood/spatial_kernels.h"
#include "neighbourhood/spatial_plan.h"
#include "qximg.h"

namespace qx {
namespace {

// Both algorithms read a window of padded logical rows, each once; the 3 x 3
// one from a three-row window, any other side from a ring of one slot per
// distinct row a window can hold.
int filterRows(BitmapDescriptor *bitmap, const KernelView &kernel, bool general) {
    RowProcessorScope processor;
    int rc = processor.open(bitmap, RowWholeBitmap);
    if (rc != RC_SUCCESS) return rc;
    RowProcessor *p = processor.get();
    const int32_t b = RowProcessorBytesPerPixel(p);
    const int32_t width = bitmap->Width, height = bitmap->Height;
    const size_t rowBytes = RowProcessorRowBytes(p);
    if (rowBytes == 0) return RC_NO_MEMORY;

    SpatialPlan plan;
    KernelBlock output(rowBytes + 2u * static_cast<size_t>(b));
    if (!output) return RC_NO_MEMORY;
    if (buildSpatialPlan(kernel, width, height, b, general, plan) != RC_SUCCESS) return RC_NO_MEMORY;
    RowWindowShape shape;
    shape.logical = true;
    if (general) {
        shape.first = plan.RowFirst;
        shape.last = plan.RowLast;
        shape.padLeft = -plan.ColFirst;
        shape.padRight = plan.ColLast;
    }
    const int32_t windowRows = shape.last - shape.first + 1;
    KernelBlock window = KernelBlock::array(static_cast<size_t>(windowRows), sizeof(uint8_t *),
                                            ZO_MEMORY_ZEROED);
    RowWindow rows;
    if (!window || rows.open(p, shape, 0, height) != RC_SUCCESS) return RC_NO_MEMORY;

    rc = RowProcessorBegin(p);
    if (rc != RC_SUCCESS) return rc;
    auto **sources = window.get<const uint8_t *>();
    const SpatialRowJob job{&plan, sources, output.get(),
                            static_cast<size_t>(width) * static_cast<size_t>(b)};
    for (int32_t y = 0; y < height; ++y) {
        rows.advance(y);
        rows.fill(sources);
        convolveRow(job);
        rc = RowProcessorWriteRow(p, output.get(), storedRow(bitmap, y), nullptr, 0);
        if (rc != RC_SUCCESS) return rc;
    }
    return RC_SUCCESS;
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_SpatialFilterBitmap(BitmapDescriptor *bitmap, const SpatialKernel *filter) {
    qx::OperationScope scope;
    uint32_t index = 0;
    const SpatialKernel *record = filter;
    if (qx::isPredefinedIndex(filter, index)) {
        record = qx::predefinedKernel(index);
        if (record == nullptr) return RC_BAD_PARAMETER;
    }
    const qx::KernelView kernel = qx::viewKernel(record);
    if (kernel.Dimension == 3) {
        if (kernel.Divisor == 0) return RC_BAD_PARAMETER;
        return qx::filterRows(bitmap, kernel, false);
    }
    if (kernel.Dimension <= 0 || kernel.Divisor == 0) return RC_BAD_PARAMETER;
    return qx::filterRows(bitmap, kernel, true);
}
