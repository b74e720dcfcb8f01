// Zo_MedianFilterBitmap: every sample becomes the k-th smallest, k = (N² + 1)
// / 2, of its channel in the clamped N x N window. Side 3 by a min/max network
// over three padded rows, sides 2 and 4 to 7 by selection networks on a ring
// of padded rows (side 5 two rows at a time from shared sorted columns),
// larger sides by column histograms (O(1) per pixel in N).
#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "kernel/kernel_block.h"
#include "neighbourhood/median3_rows.h"
#include "neighbourhood/median_histograms.h"
#include "neighbourhood/median_network.h"
#include "neighbourhood/median_side5.h"
#include "neighbourhood/window3_rows.h"
#include "qximg.h"

namespace qx {
namespace {

// Sides with a selection network: a row window of N + S − 1 padded rows,
// each source row read once, the window's rows picked by clamped row number.
// Side 5 makes S = 2 output rows per step (sharing their sorted columns),
// written one by one in order, so progress and a refusal fall where they
// would row by row; other sides one row per step.
int medianByNetwork(BitmapDescriptor *bitmap, int32_t side) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    const size_t rowBytes = RowProcessorRowBytes(p);
    const int b = RowProcessorBytesPerPixel(p);
    const size_t before = networkPadBefore(side, b), after = networkPadAfter(side, b);
    const size_t width = static_cast<size_t>(p->AreaWidth), pixel = static_cast<size_t>(b);
    const int64_t n = side, h = (n - 1) / 2, height = p->Bounds.bottom;
    const int64_t step = side == 5 ? 2 : 1;
    if (rowBytes == 0) return RC_NO_MEMORY;
    KernelBlock output = KernelBlock::array(static_cast<size_t>(step), rowBytes);
    if (!output) return RC_NO_MEMORY;
    RowWindowShape shape;
    shape.first = static_cast<int32_t>(-h);
    shape.last = static_cast<int32_t>(n - 1 - h + step - 1);
    shape.padLeft = static_cast<int32_t>(before / pixel);
    shape.padRight = static_cast<int32_t>(after / pixel);
    RowWindow rows;
    if (rows.open(p, shape, 0, static_cast<int32_t>(height)) != RC_SUCCESS) return RC_NO_MEMORY;
    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;

    const uint8_t *window[8];
    for (int64_t y = 0; y < height; y += step) {
        rows.advance(static_cast<int32_t>(y));
        rows.fill(window);
        uint8_t *first = output.get(), *second = first + rowBytes;
        if (step == 2)
            median25Rows2(window, first, second, width * pixel, b);
        else
            medianNetworkRow(window, first, width * pixel, b, side);
        for (int64_t k = 0; k < step && y + k < height; ++k) {
            r = RowProcessorWriteRow(p, k == 0 ? first : second, static_cast<int32_t>(y + k),
                                     nullptr, 0);
            if (r != RC_SUCCESS) return r;
        }
    }
    return RC_SUCCESS;
}

// Any side but 3 (and above 0). Stored rows in increasing order; a ring of
// min(N, H) rows keeps every source row from its read until it leaves the
// window, so each is read once and results depend only on the old pixels.
int medianOfSide(BitmapDescriptor *bitmap, int32_t side) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    const size_t rowBytes = RowProcessorRowBytes(p);
    const int64_t n = side, h = (n - 1) / 2, height = p->Bounds.bottom;
    const int64_t slots = std::min(n, height);

    MedianHistograms histograms;
    if (rowBytes == 0 ||
        histograms.allocate(p->AreaWidth, RowProcessorBytesPerPixel(p), side) != RC_SUCCESS)
        return RC_NO_MEMORY;
    KernelBlock output(rowBytes);
    if (!output) return RC_NO_MEMORY;
    KernelBlock ring = KernelBlock::array(static_cast<size_t>(slots), rowBytes);
    if (!ring) return RC_NO_MEMORY;
    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;

    auto slot = [&](int64_t row) {
        return ring.get() + static_cast<size_t>(row % slots) * rowBytes;
    };
    auto clampRow = [&](int64_t row) { return std::clamp<int64_t>(row, 0, height - 1); };

    // The first window: rows -h .. N - 1 - h, the clamped ones counted on
    // their edge row.
    const int64_t lastRead = clampRow(n - 1 - h);
    for (int64_t row = 0; row <= lastRead; ++row) {
        RowProcessorReadRow(p, slot(row), static_cast<int32_t>(row), nullptr, nullptr);
        int64_t weight = 1;
        if (row == 0) weight += h;
        if (row == height - 1) weight += (n - 1 - h) - row;
        histograms.addRow(slot(row), static_cast<uint32_t>(weight));
    }
    int64_t read = lastRead;
    for (int64_t y = 0; y < height; ++y) {
        histograms.filterRow(output.get());
        r = RowProcessorWriteRow(p, output.get(), static_cast<int32_t>(y), nullptr, 0);
        if (r != RC_SUCCESS) return r;
        if (y + 1 == height) break;
        // Row y - h leaves the window before row y + N - h takes its slot.
        const int64_t gone = clampRow(y - h), in = clampRow(y + n - h);
        histograms.removeRow(slot(gone));
        if (in > read) {
            read = in;
            RowProcessorReadRow(p, slot(in), static_cast<int32_t>(in), nullptr, nullptr);
        }
        histograms.addRow(slot(in), 1);
    }
    return RC_SUCCESS;
}

}  // namespace
}  // namespace qx

// A side of 0 or below is refused before the bitmap is looked at.
extern "C" QXIMG_API int Zo_MedianFilterBitmap(BitmapDescriptor *bitmap, int32_t size) {
    qx::OperationScope scope;
    if (size == 3) return qx::filterRowPairs3(bitmap, qx::median9Rows2, qx::median9Row);
    if (size <= 0) return RC_BAD_PARAMETER;
    if (qx::hasMedianNetwork(size)) return qx::medianByNetwork(bitmap, size);
    return qx::medianOfSide(bitmap, size);
}
