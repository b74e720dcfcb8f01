// Zo_SpatialFilterBitmap: convolution with a caller's or a predefined square
// kernel over logical rows, edges repeated, stored inside the region only.
// Cost: taps x samples multiply-adds; rows come from three padded rows (3 x 3)
// or a ring of padded rows (any other side), each read and converted once.
#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/padded_rows.h"
#include "frame/row_processor.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"
#include "neighbourhood/predefined_kernels.h"
#include "neighbourhood/spatial_kernels.h"
#include "neighbourhood/spatial_plan.h"
#include "qximg.h"

namespace qx {
namespace {

// Repeats pixel 0 over `left` pixels before the row and the last pixel over
// `right` pixels after it.
void padRow(uint8_t *row, int32_t width, int32_t b, int32_t left, int32_t right) {
    const size_t bytes = static_cast<size_t>(b);
    for (int32_t k = 1; k <= left; ++k) std::memcpy(row - k * bytes, row, bytes);
    uint8_t *last = row + static_cast<size_t>(width - 1) * bytes;
    for (int32_t k = 1; k <= right; ++k) std::memcpy(last + k * bytes, last, bytes);
}

// The 3 x 3 algorithm: previous, current and next padded rows, rotated.
int filterThree(BitmapDescriptor *bitmap, const KernelView &kernel) {
    RowProcessorScope processor;
    int rc = processor.open(bitmap, RowWholeBitmap);
    if (rc != RC_SUCCESS) return rc;
    RowProcessor *p = processor.get();
    const int32_t b = RowProcessorBytesPerPixel(p);
    const int32_t width = bitmap->Width, height = bitmap->Height;

    PaddedRows3 rows;
    if (rows.allocate(p) != RC_SUCCESS) return RC_NO_MEMORY;
    SpatialPlan plan;
    if (BuildSpatialPlan(kernel, width, height, b, false, plan) != RC_SUCCESS) return RC_NO_MEMORY;

    rc = RowProcessorBegin(p);
    if (rc != RC_SUCCESS) return rc;
    rows.readFirst(p, storedRow(bitmap, 0));
    const uint8_t *window[3];
    const SpatialRowJob job{&plan, window, rows.output(),
                            static_cast<size_t>(width) * static_cast<size_t>(b)};
    for (int32_t y = 0; y < height; ++y) {
        rows.readNext(p, storedRow(bitmap, std::min(y + 1, height - 1)));
        window[0] = rows.previous();
        window[1] = rows.current();
        window[2] = rows.next();
        ConvolveRow(job);
        rc = RowProcessorWriteRow(p, rows.output(), storedRow(bitmap, y), nullptr, 0);
        if (rc != RC_SUCCESS) return rc;
        rows.rotate();
    }
    return RC_SUCCESS;
}

// Any other side: a ring of padded source rows, one slot per distinct row a
// window can hold, each row read once in increasing order.
int filterGeneral(BitmapDescriptor *bitmap, const KernelView &kernel) {
    RowProcessorScope processor;
    int rc = processor.open(bitmap, RowWholeBitmap);
    if (rc != RC_SUCCESS) return rc;
    RowProcessor *p = processor.get();
    const int32_t b = RowProcessorBytesPerPixel(p);
    const int32_t width = bitmap->Width, height = bitmap->Height;

    SpatialPlan plan;
    if (BuildSpatialPlan(kernel, width, height, b, true, plan) != RC_SUCCESS) return RC_NO_MEMORY;
    const size_t rowBytes = RowProcessorRowBytes(p);
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(b);
    const size_t left = static_cast<size_t>(-plan.ColFirst) * static_cast<size_t>(b);
    const size_t right = static_cast<size_t>(plan.ColLast) * static_cast<size_t>(b);
    const size_t slotBytes = left + std::max(rowBytes, samples + right);
    const int32_t windowRows = plan.rows();
    const int32_t slots = std::min(windowRows, height);

    KernelBlock output = KernelBlock::adopt(RowProcessorAllocRow(p));
    KernelBlock window = KernelBlock::array(static_cast<size_t>(windowRows), sizeof(uint8_t *),
                                            ZO_MEMORY_ZEROED);
    KernelBlock ring = KernelBlock::array(static_cast<size_t>(slots), slotBytes);
    if (!output || !window || !ring || rowBytes == 0) return RC_NO_MEMORY;
    auto slot = [&](int32_t row) {
        return ring.get() + static_cast<size_t>(row % slots) * slotBytes + left;
    };

    rc = RowProcessorBegin(p);
    if (rc != RC_SUCCESS) return rc;
    auto **sources = window.get<const uint8_t *>();
    const SpatialRowJob job{&plan, sources, output.get(), samples};
    int32_t lastRead = -1;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t needed = static_cast<int32_t>(std::min<int64_t>(int64_t(y) + plan.RowLast, height - 1));
        while (lastRead < needed) {
            ++lastRead;
            uint8_t *row = slot(lastRead);
            RowProcessorReadRow(p, row, storedRow(bitmap, lastRead), nullptr, nullptr);
            padRow(row, width, b, -plan.ColFirst, plan.ColLast);
        }
        for (int32_t t = 0; t < windowRows; ++t) {
            const int64_t r = std::clamp<int64_t>(int64_t(y) + plan.RowFirst + t, 0, height - 1);
            sources[t] = slot(static_cast<int32_t>(r));
        }
        ConvolveRow(job);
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
        record = qx::PredefinedKernel(index);
        if (record == nullptr) return RC_BAD_PARAMETER;
    }
    const qx::KernelView kernel = qx::viewKernel(record);
    if (kernel.Dimension == 3) {
        if (kernel.Divisor == 0) return RC_BAD_PARAMETER;
        return qx::filterThree(bitmap, kernel);
    }
    if (kernel.Dimension <= 0 || kernel.Divisor == 0) return RC_BAD_PARAMETER;
    return qx::filterGeneral(bitmap, kernel);
}
