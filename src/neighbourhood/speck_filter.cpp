// Zo_DespeckleBitmap: 1-bit bitmaps flip pixels that at most one of their
// eight neighbours agrees with, on packed words; other depths replace a
// sample by its 3 x 3 median when they differ by more than 128. O(W·H).
#include <algorithm>

#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"
#include "neighbourhood/filter_bands.h"
#include "neighbourhood/speck_bits.h"
#include "neighbourhood/median3_rows.h"
#include "neighbourhood/window3_rows.h"
#include "qximg.h"

namespace qx {
namespace {

// Stored rows [y0, y1) straight from the kernel: three source bit rows
// (previous, current, next) rotated by pointer, one output row, written
// inside the region's spans from column 0. Every decision is taken on the old
// pixels: a band reads the rows next to it (its halo) when it is opened.
class SpeckBitsBand {
public:
    int open(BitmapDescriptor *bitmap, int32_t y0, int32_t y1) {
        bitmap_ = bitmap;
        width_ = bitmap->Width;
        height_ = bitmap->Height;
        rowBytes_ = static_cast<uint32_t>(bitmap->BytesPerLine);
        words_ = std::max(bitRowWords(width_), (static_cast<size_t>(rowBytes_) + 7) / 8);
        for (KernelBlock &block : blocks_) {
            block = KernelBlock::array(words_, sizeof(uint64_t));
            if (!block) return RC_NO_MEMORY;
        }
        uint32_t spanValues = 0;
        Zo_GetRegionMaxSpanValues(bitmap, &spanValues);
        spans_ = KernelBlock::array(spanValues, sizeof(int32_t));
        if (!spans_) return RC_NO_MEMORY;
        if (y0 > 0) read(blocks_[0].get<uint64_t>(), y0 - 1);
        if (y1 < height_) {
            below_ = KernelBlock::array(words_, sizeof(uint64_t));
            if (!below_) return RC_NO_MEMORY;
            read(below_.get<uint64_t>(), y1);
        }
        return RC_SUCCESS;
    }

    template <class Done>
    int run(int32_t y0, int32_t y1, Done &&done) {
        uint64_t *previous = blocks_[0].get<uint64_t>(), *current = blocks_[1].get<uint64_t>();
        uint64_t *next = blocks_[2].get<uint64_t>(), *out = blocks_[3].get<uint64_t>();
        read(current, y0);
        if (y0 == 0) std::copy(current, current + words_, previous);
        for (int32_t y = y0; y < y1; ++y) {
            if (y + 1 < y1)
                read(next, y + 1);
            else if (y + 1 < height_)
                next = below_.get<uint64_t>();
            else
                std::copy(current, current + words_, next);
            despeckleBitRow(previous, current, next, out, width_);
            storeBitRow(out, width_);
            uint32_t count = 0;
            Zo_GetRegionRowSpans(bitmap_, y, spans_.get<int32_t>(), &count);
            Zo_WriteRegionRowSpans(bitmap_, out, y, 0, spans_.get<int32_t>(), count);
            const int r = done();
            if (r != RC_SUCCESS) return r;
            std::swap(previous, current);
            std::swap(current, next);
        }
        return RC_SUCCESS;
    }

private:
    void read(uint64_t *row, int32_t y) {
        Zo_ReadBitmapRow(bitmap_, row, y, rowBytes_);
        loadBitRow(row, rowBytes_, width_);
    }

    BitmapDescriptor *bitmap_ = nullptr;
    KernelBlock blocks_[4], below_, spans_;
    size_t words_ = 0;
    uint32_t rowBytes_ = 0;
    int32_t width_ = 0, height_ = 0;
};

int despeckleBitmapBits(BitmapDescriptor *bitmap) {
    const int32_t height = bitmap->Height;
    const int32_t bands = bandCount(height, uint64_t(bitmap->BytesPerLine) * 8);
    BandStates<SpeckBitsBand> states;
    if (states.allocate(bands) != RC_SUCCESS) return RC_NO_MEMORY;
    BitmapLock lock(bitmap);
    for (int32_t k = 0; k < bands; ++k) {
        const BandRows r = bandRows(height, bands, k);
        const int rc = states.at(k).open(bitmap, r.first, r.last);
        if (rc != RC_SUCCESS) return rc;
    }
    ProgressStepper progress;
    const int r = progress.begin(0, 100, static_cast<uint32_t>(height));
    if (r != RC_SUCCESS) return r;
    return runBands(progress, height, bands,
                    [&](int32_t band, int32_t first, int32_t last, BandTicket &ticket) {
                        return states.at(band).run(first, last, [&] { return ticket.rowDone(); });
                    });
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_DespeckleBitmap(BitmapDescriptor *caller) {
    qx::OperationScope scope;
    if (qx::testBitmap(caller) != RC_SUCCESS) return RC_BAD_BITMAP;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (bitmap->BitsPerPixel == 1) return qx::despeckleBitmapBits(bitmap);
    return qx::filterRowPairs3(bitmap, qx::despeckleRows2, qx::despeckleRow);
}
