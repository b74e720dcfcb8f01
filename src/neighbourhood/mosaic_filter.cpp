// Zo_MosaicBitmap: square tiles anchored at the top-left pixel as displayed,
// each painted with the floor mean of all its pixels, stored inside the
// region only. One read and one write per row; a tile row is summed while
// it is read through a one-row window, so only three rows of pixels are held.
#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "neighbourhood/filter_bands.h"
#include "neighbourhood/mosaic_kernels.h"
#include "qximg.h"

namespace qx {
namespace {

// 255 times this many pixels still fits 32 bits.
constexpr int64_t kNarrowTilePixels = 16843009;

// Tile rows whose first logical rows lie in [y0, y1) (y0 a multiple of the
// side): each source row from a one-row window over logical rows, summed
// into its tile row's channel sums as it is read; the painted row is then
// stored on every row of the tile row.
template <class Acc>
class MosaicBand {
public:
    int open(RowProcessor *p, int64_t side, int32_t y0, int32_t y1) {
        width_ = p->Bitmap->Width;
        height_ = p->Bitmap->Height;
        b_ = RowProcessorBytesPerPixel(p);
        side_ = side;
        samples_ = static_cast<size_t>(width_) * static_cast<size_t>(b_);
        const size_t tiles = static_cast<size_t>((int64_t(width_) + side - 1) / side);
        RowWindowShape shape;
        shape.first = shape.last = 0;
        shape.padLeft = shape.padRight = 0;
        shape.logical = true;
        if (rows_.reserve(p, shape, y0, y1) != RC_SUCCESS) return RC_NO_MEMORY;
        tileRow_ = KernelBlock::adopt(RowProcessorAllocRow(p));
        written_ = KernelBlock::adopt(RowProcessorAllocRow(p));
        if (!tileRow_ || !written_) return RC_NO_MEMORY;
        if (!mulSize(tiles, static_cast<size_t>(b_), count_)) return RC_NO_MEMORY;
        sums_ = KernelBlock::array(count_, sizeof(Acc));
        return sums_ ? RC_SUCCESS : RC_NO_MEMORY;
    }

    // store(row buffer, logical row) for every row of [y0, y1).
    // The rows of other bands this one reads, read before any band stores.
    void readHalo() { rows_.readHalo(); }

    template <class Store>
    int run(int32_t y0, int32_t y1, Store &&store) {
        Acc *sums = sums_.get<Acc>();
        for (int64_t first = y0; first < y1; first += side_) {
            const int32_t top = static_cast<int32_t>(first);
            const int32_t end = static_cast<int32_t>(std::min<int64_t>(first + side_, height_));
            std::fill(sums, sums + count_, Acc(0));
            for (int32_t y = top; y < end; ++y) {
                rows_.advance(y);
                mosaicAddRow(rows_.row(0), width_, b_, side_, sums);
            }
            mosaicPaintRow(sums, width_, b_, side_, end - top, tileRow_.get());
            for (int32_t y = top; y < end; ++y) {
                // Writing converts its buffer in place, so each write gets a copy.
                std::memcpy(written_.get(), tileRow_.get(), samples_);
                const int rc = store(written_.get(), y);
                if (rc != RC_SUCCESS) return rc;
            }
        }
        return RC_SUCCESS;
    }

private:
    RowWindow rows_;
    KernelBlock tileRow_, written_, sums_;
    size_t samples_ = 0, count_ = 0;
    int64_t side_ = 1;
    int32_t width_ = 0, height_ = 0, b_ = 1;
};

// Bands of whole tile rows, so that no band needs another's rows.
template <class Acc>
int mosaicBands(RowProcessor *p, int64_t side) {
    FilterBandPlan plan;
    plan.Rows = p->Bitmap->Height;
    plan.WorkPerRow = uint64_t(RowProcessorRowBytes(p)) * 3;
    plan.LogicalRows = true;
    plan.RowUnit = static_cast<int32_t>(std::min<int64_t>(side, plan.Rows));
    return runFilterBands<MosaicBand<Acc>>(p, plan, [&](auto &band, int32_t y0, int32_t y1) {
        return band.open(p, side, y0, y1);
    });
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_MosaicBitmap(BitmapDescriptor *bitmap, int32_t size) {
    qx::OperationScope scope;
    if (size <= 0) return RC_BAD_PARAMETER;
    qx::RowProcessorScope processor;
    const int rc = processor.open(bitmap, qx::RowWholeBitmap);
    if (rc != RC_SUCCESS) return rc;
    const int64_t tileWidth = std::min<int64_t>(size, bitmap->Width);
    const int64_t tileHeight = std::min<int64_t>(size, bitmap->Height);
    if (tileWidth * tileHeight > qx::kNarrowTilePixels) {
        return qx::mosaicBands<uint64_t>(processor.get(), size);
    }
    return qx::mosaicBands<uint32_t>(processor.get(), size);
}
