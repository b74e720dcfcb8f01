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
#include "guards/kernel_block.h"
#include "neighbourhood/filter_bands.h"
#include "neighbourhood/median3_rows.h"
#include "neighbourhood/median_histograms.h"
#include "neighbourhood/median_network.h"
#include "neighbourhood/median_side5.h"
#include "neighbourhood/window3_rows.h"
#include "qximg.h"

namespace qx {
namespace {

// Sides with a selection network, over output rows [y0, y1): a row window
// of N + S − 1 padded rows, each source row read once, the window's rows
// picked by clamped row number. Side 5 makes S = 2 output rows per step
// (sharing their sorted columns), stored one by one in order, so progress and
// a refusal fall where they would row by row; other sides one row per step.
class MedianNetworkBand {
public:
    int open(RowProcessor *p, int32_t side, int32_t y0, int32_t y1) {
        const size_t rowBytes = RowProcessorRowBytes(p);
        b_ = RowProcessorBytesPerPixel(p);
        side_ = side;
        const size_t before = networkPadBefore(side, b_), after = networkPadAfter(side, b_);
        const size_t pixel = static_cast<size_t>(b_);
        bytes_ = static_cast<size_t>(p->AreaWidth) * pixel;
        rowBytes_ = rowBytes;
        const int32_t h = (side - 1) / 2;
        step_ = side == 5 ? 2 : 1;
        if (rowBytes == 0) return RC_NO_MEMORY;
        output_ = KernelBlock::array(static_cast<size_t>(step_), rowBytes);
        if (!output_) return RC_NO_MEMORY;
        RowWindowShape shape;
        shape.first = -h;
        shape.last = side - 1 - h + step_ - 1;
        shape.padLeft = static_cast<int32_t>(before / pixel);
        shape.padRight = static_cast<int32_t>(after / pixel);
        return rows_.reserve(p, shape, y0, y1) == RC_SUCCESS ? RC_SUCCESS : RC_NO_MEMORY;
    }

    // The rows of other bands this one reads, read before any band stores.
    void readHalo() { rows_.readHalo(); }

    template <class Store>
    int run(int32_t y0, int32_t y1, Store &&store) {
        const uint8_t *window[8];
        uint8_t *first = output_.get(), *second = first + rowBytes_;
        for (int32_t y = y0; y < y1; y += step_) {
            rows_.advance(y);
            rows_.fill(window);
            if (step_ == 2)
                median25Rows2(window, first, second, bytes_, b_);
            else
                medianNetworkRow(window, first, bytes_, b_, side_);
            for (int32_t k = 0; k < step_ && y + k < y1; ++k) {
                const int rc = store(k == 0 ? first : second, y + k);
                if (rc != RC_SUCCESS) return rc;
            }
        }
        return RC_SUCCESS;
    }

private:
    RowWindow rows_;
    KernelBlock output_;
    size_t bytes_ = 0, rowBytes_ = 0;
    int32_t b_ = 1, side_ = 2, step_ = 1;
};

int medianByNetwork(BitmapDescriptor *bitmap, int32_t side) {
    RowProcessorScope processor;
    const int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    FilterBandPlan plan;
    plan.Rows = p->Bounds.bottom;
    plan.WorkPerRow = uint64_t(RowProcessorRowBytes(p)) * uint64_t(side) * uint64_t(side);
    return runFilterBands<MedianNetworkBand>(p, plan, [&](auto &band, int32_t y0, int32_t y1) {
        return band.open(p, side, y0, y1);
    });
}

// Any side but 3 (and above 0), over output rows [y0, y1): column
// histograms over a row window of the N rows around the output row (a ring
// of min(N, H) rows), each source row added once as it enters and taken off
// as it leaves, so results depend only on the old pixels.
class MedianHistogramBand {
public:
    int open(RowProcessor *p, int32_t side, int32_t y0, int32_t y1) {
        const size_t rowBytes = RowProcessorRowBytes(p);
        height_ = p->Bounds.bottom;
        first_ = -(side - 1) / 2;
        last_ = side - 1 + first_;
        if (rowBytes == 0 ||
            histograms_.allocate(p->AreaWidth, RowProcessorBytesPerPixel(p), side) != RC_SUCCESS)
            return RC_NO_MEMORY;
        output_ = KernelBlock(rowBytes);
        if (!output_) return RC_NO_MEMORY;
        RowWindowShape shape;
        shape.first = first_;
        shape.last = last_;
        shape.padLeft = shape.padRight = 0;
        return rows_.reserve(p, shape, y0, y1);
    }

    // The rows of other bands this one reads, read before any band stores.
    void readHalo() { rows_.readHalo(); }

    template <class Store>
    int run(int32_t y0, int32_t y1, Store &&store) {
        // The first window: each distinct (clamped) row once, counted as
        // many times as it fills window positions.
        rows_.advance(y0);
        forEachWindowRow(y0, first_, last_, height_, [&](int32_t dy, int32_t, int64_t times) {
            histograms_.addRow(rows_.row(dy), static_cast<uint32_t>(times));
        });
        for (int32_t y = y0; y < y1; ++y) {
            histograms_.filterRow(output_.get());
            const int rc = store(output_.get(), y);
            if (rc != RC_SUCCESS) return rc;
            if (y + 1 == y1) break;
            // Row y + first leaves the window before row y + 1 + last takes
            // its slot.
            histograms_.removeRow(rows_.row(first_));
            rows_.advance(y + 1);
            histograms_.addRow(rows_.row(last_), 1);
        }
        return RC_SUCCESS;
    }

private:
    MedianHistograms histograms_;
    RowWindow rows_;
    KernelBlock output_;
    int32_t height_ = 0, first_ = 0, last_ = 0;
};

// Bands of at least twice the window's height: a band's first window costs
// N row additions.
int medianOfSide(BitmapDescriptor *bitmap, int32_t side) {
    RowProcessorScope processor;
    const int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    FilterBandPlan plan;
    plan.Rows = p->Bounds.bottom;
    plan.WorkPerRow = uint64_t(RowProcessorRowBytes(p)) * 64;
    plan.MinRowsPerBand = static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t(side), 16, INT32_MAX));
    plan.BandsPerThread = 2;  // each band holds histograms of every column
    return runFilterBands<MedianHistogramBand>(p, plan, [&](auto &band, int32_t y0, int32_t y1) {
        return band.open(p, side, y0, y1) == RC_SUCCESS ? RC_SUCCESS : RC_NO_MEMORY;
    });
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
