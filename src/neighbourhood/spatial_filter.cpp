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
#include "guards/kernel_block.h"
#include "neighbourhood/filter_bands.h"
#include "neighbourhood/predefined_kernels.h"
#include "neighbourhood/spatial_kernels.h"
#include "neighbourhood/spatial_plan.h"
#include "neighbourhood/spatial_separable.h"
#include "qximg.h"

namespace qx {
namespace {

// Output rows [y0, y1) of either algorithm: a window of padded logical rows,
// each read once; the 3 x 3 one from a three-row window, any other side from
// a ring of one slot per distinct row a window can hold. The plan holds the
// row kernel's scratch, so each band has its own.
class SpatialBand {
public:
    int open(RowProcessor *p, const KernelView &kernel, bool general, int32_t y0, int32_t y1) {
        const int32_t b = RowProcessorBytesPerPixel(p);
        const int32_t width = p->Bitmap->Width, height = p->Bitmap->Height;
        const size_t rowBytes = RowProcessorRowBytes(p);
        if (rowBytes == 0) return RC_NO_MEMORY;
        output_ = KernelBlock(rowBytes + 2u * static_cast<size_t>(b));
        if (!output_) return RC_NO_MEMORY;
        if (buildSpatialPlan(kernel, width, height, b, general, plan_) != RC_SUCCESS)
            return RC_NO_MEMORY;
        RowWindowShape shape;
        shape.logical = true;
        if (general) {
            shape.first = plan_.RowFirst;
            shape.last = plan_.RowLast;
            shape.padLeft = -plan_.ColFirst;
            shape.padRight = plan_.ColLast;
        }
        const int32_t windowRows = shape.last - shape.first + 1;
        window_ = KernelBlock::array(static_cast<size_t>(windowRows), sizeof(uint8_t *),
                                     ZO_MEMORY_ZEROED);
        if (!window_) return RC_NO_MEMORY;
        count_ = static_cast<size_t>(width) * static_cast<size_t>(b);
        kernel_ = spatialRowKernel(plan_, count_);
        processor_ = p;
        return rows_.reserve(p, shape, y0, y1);
    }

    // store(row buffer, logical row) for every row of [y0, y1).
    // The rows of other bands this one reads, read before any band stores.
    void readHalo() { rows_.readHalo(); }

    template <class Store>
    int run(int32_t y0, int32_t y1, Store &&store) {
        if (kernel_ == convolveSeparableNarrowAvx2 && count_ <= kPipelinedSamples)
            return runPipelined(y0, y1, store);
        auto **sources = window_.get<const uint8_t *>();
        SpatialRowJob job{&plan_, sources, output_.get(), count_};
        for (int32_t y = y0; y < y1; ++y) {
            rows_.advance(y);
            rows_.fill(sources);
            // Straight into the stored row when it takes the whole row (the
            // window holds its own copies of the rows it reads).
            uint8_t *whole = wholeStoredRow(processor_, storedRow(processor_->Bitmap, y));
            job.Out = whole != nullptr ? whole : output_.get();
            kernel_(job);
            const int rc = store(job.Out, y);
            if (rc != RC_SUCCESS) return rc;
        }
        return RC_SUCCESS;
    }

private:
    // Short rows of the AVX2 separable form: row y's column sums, then row
    // y - 1's row pass from the other sums buffer, stored once the window has
    // moved on (it reads rows only ahead of y - 1, from its own copies).
    static constexpr size_t kPipelinedSamples = 2048;

    template <class Store>
    int runPipelined(int32_t y0, int32_t y1, Store &&store) {
        if (y0 >= y1) return RC_SUCCESS;
        auto **sources = window_.get<const uint8_t *>();
        void *sums[2] = {plan_.Separable.Sums, plan_.Separable.SpareSums};
        SpatialRowJob job{&plan_, sources, output_.get(), count_};
        auto finish = [&](int32_t y) {
            uint8_t *whole = wholeStoredRow(processor_, storedRow(processor_->Bitmap, y));
            job.Out = whole != nullptr ? whole : output_.get();
            separableRowsNarrowAvx2(job, sums[(y - y0) & 1]);
            return store(job.Out, y);
        };
        for (int32_t y = y0; y < y1; ++y) {
            rows_.advance(y);
            rows_.fill(sources);
            separableColumnsNarrowAvx2(job, sums[(y - y0) & 1]);
            if (y == y0) continue;
            const int rc = finish(y - 1);
            if (rc != RC_SUCCESS) return rc;
        }
        return finish(y1 - 1);
    }

    SpatialPlan plan_;
    RowWindow rows_;
    KernelBlock output_, window_;
    size_t count_ = 0;
    SpatialRowKernel kernel_ = nullptr;
    RowProcessor *processor_ = nullptr;
};

int filterRows(BitmapDescriptor *bitmap, const KernelView &kernel, bool general) {
    RowProcessorScope processor;
    int rc = processor.open(bitmap, RowWholeBitmap | RowInPlace);
    if (rc != RC_SUCCESS) return rc;
    RowProcessor *p = processor.get();
    FilterBandPlan plan;
    plan.Rows = bitmap->Height;
    const uint64_t side = static_cast<uint64_t>(kernel.Dimension);
    plan.WorkPerRow = uint64_t(RowProcessorRowBytes(p)) * std::min<uint64_t>(side * side, 1u << 20);
    // Bands of at least twice the window's height keep the halo read again
    // per band small beside the band.
    plan.MinRowsPerBand = static_cast<int32_t>(std::clamp<uint64_t>(2 * side, 16, INT32_MAX));
    plan.LogicalRows = true;
    return runFilterBands<SpatialBand>(p, plan, [&](SpatialBand &band, int32_t y0, int32_t y1) {
        return band.open(p, kernel, general, y0, y1);
    });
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
