// Zo_DespeckleBitmap: 1-bit bitmaps flip pixels that at most one of their
// eight neighbours agrees with, on packed words read where they are stored;
// other depths replace a sample by its 3 x 3 median when they differ by more
// than 128. O(W·H), in row bands.
#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "neighbourhood/filter_bands.h"
#include "neighbourhood/stray_bits.h"
#include "neighbourhood/median3_rows.h"
#include "neighbourhood/window3_rows.h"
#include "qximg.h"

namespace qx {
namespace {

// Where a 1-bit bitmap's rows are and which of their pixels the region
// holds, found once per call: stored rows in place, and a rectangle (or no
// region) as one span per row; other regions ask the kernel row by row.
struct BitRows {
    BitmapDescriptor *Bitmap = nullptr;
    uint8_t *Storage = nullptr;
    size_t Stride = 0;
    uint32_t RowBytes = 0;
    bool Rect = false;
    ZoRect Bounds{};  // the region's bounds, stored rows

    void find(BitmapDescriptor *bitmap) {
        Bitmap = bitmap;
        RowBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
        Storage = Zo_GetBitmapRowAddress(bitmap, 0);
        Stride = RowBytes;
        if (bitmap->Height > 1 && Storage != nullptr)
            Stride = static_cast<size_t>(Zo_GetBitmapRowAddress(bitmap, 1) - Storage);
        uint64_t area = 0;
        Zo_GetRegionBounds(bitmap, nullptr, &Bounds);
        Zo_GetRegionArea(bitmap, &area);
        Rect = area == static_cast<uint64_t>(int64_t(Bounds.right) - Bounds.left) *
                           static_cast<uint64_t>(int64_t(Bounds.bottom) - Bounds.top);
    }
    void read(uint8_t *row, int32_t y) const {
        if (Storage != nullptr) std::memcpy(row, Storage + static_cast<size_t>(y) * Stride, RowBytes);
        else Zo_ReadBitmapRow(Bitmap, row, y, RowBytes);
    }
    // Stores the pixels of row y the region holds; spans is scratch for
    // Zo_GetRegionMaxSpanValues values.
    void write(const uint8_t *row, int32_t y, int32_t *spans) const {
        const int32_t width = Bitmap->Width;
        if (Rect && Storage != nullptr && Bounds.left == 0 && Bounds.right == width) {
            if (y < Bounds.top || y >= Bounds.bottom) return;
            // Whole bytes, then the pixels of a last partial byte.
            uint8_t *stored = Storage + static_cast<size_t>(y) * Stride;
            const size_t whole = static_cast<size_t>(width) / 8;
            std::memcpy(stored, row, whole);
            if (const int rest = width % 8) {
                const uint8_t keep = static_cast<uint8_t>(0xffu >> rest);
                stored[whole] = static_cast<uint8_t>((stored[whole] & keep) | (row[whole] & ~keep));
            }
            return;
        }
        uint32_t count = 0;
        if (Rect) {
            if (y < Bounds.top || y >= Bounds.bottom || Bounds.left >= Bounds.right) return;
            spans[0] = Bounds.left;
            spans[1] = Bounds.right;
            count = 2;
        } else {
            Zo_GetRegionRowSpans(Bitmap, y, spans, &count);
        }
        Zo_WriteRegionRowSpans(Bitmap, row, y, 0, spans, count);
    }
};

// Stored rows [y0, y1): three source bit rows (previous, current, next)
// rotated by pointer and one output row, written inside the region's spans
// from column 0. Every decision is taken on the old pixels: a band reads the
// rows next to it (its halo) when it is opened.
class SpeckBitsBand {
public:
    int open(const BitRows &rows, int32_t y0, int32_t y1) {
        rows_ = &rows;
        width_ = rows.Bitmap->Width;
        height_ = rows.Bitmap->Height;
        words_ = std::max(bitRowWords(width_), (static_cast<size_t>(rows.RowBytes) + 7) / 8);
        for (KernelBlock &block : blocks_) {
            block = KernelBlock::array(words_, sizeof(uint64_t));
            if (!block) return RC_NO_MEMORY;
        }
        uint32_t spanValues = 0;
        Zo_GetRegionMaxSpanValues(rows.Bitmap, &spanValues);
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
            rows_->write(reinterpret_cast<const uint8_t *>(out), y, spans_.get<int32_t>());
            const int r = done();
            if (r != RC_SUCCESS) return r;
            std::swap(previous, current);
            std::swap(current, next);
        }
        return RC_SUCCESS;
    }

private:
    void read(uint64_t *row, int32_t y) {
        rows_->read(reinterpret_cast<uint8_t *>(row), y);
        loadBitRow(row, rows_->RowBytes, width_);
    }

    const BitRows *rows_ = nullptr;
    KernelBlock blocks_[4], below_, spans_;
    size_t words_ = 0;
    int32_t width_ = 0, height_ = 0;
};

int despeckleBitmapBits(BitmapDescriptor *bitmap) {
    const int32_t height = bitmap->Height;
    const int32_t bands = bandCount(height, uint64_t(bitmap->BytesPerLine) * 8);
    BandStates<SpeckBitsBand> states(bands);
    if (!states) return RC_NO_MEMORY;
    BitmapLock lock(bitmap);
    BitRows rows;
    rows.find(bitmap);
    for (int32_t k = 0; k < bands; ++k) {
        const BandRows r = bandRows(height, bands, k);
        const int rc = states[k].open(rows, r.first, r.last);
        if (rc != RC_SUCCESS) return rc;
    }
    ProgressStepper progress;
    const int r = progress.begin(0, 100, static_cast<uint32_t>(height));
    if (r != RC_SUCCESS) return r;
    return runBands(progress, height, bands,
                    [&](int32_t band, int32_t first, int32_t last, BandTicket &ticket) {
                        return states[band].run(first, last, [&] { return ticket.rowDone(); });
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
