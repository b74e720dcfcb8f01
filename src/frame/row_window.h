// A window of source rows over a row processor: a ring of padded rows, each
// stored row read and converted once in increasing order, rows past the top
// and bottom and pixels past the sides repeating the edge; or, in place, the
// stored rows themselves with copies of those about to change. O(row) per read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/row_processor.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"

namespace qx {

// Bytes from one row buffer to the next when several share a block: `bytes`
// rounded up to an odd number of 64-byte cache lines.
size_t oddLineStride(size_t bytes);

// Which rows a window holds around output row y: y + first .. y + last
// (first <= last), each padded with padLeft copies of its first pixel and
// padRight copies of its last. Logical windows count rows from the top of
// the image (the stored row of logical row y is read), stored ones count
// stored rows.
//
// In place (inPlaceRows k > 0, over a processor whose stored rows are the
// working rows): rows are given where they are stored, without pads, and the
// caller changes rows y .. y + k − 1 after each advance(y), advancing by k;
// the window copies, before they change, the rows that later windows still
// need (k − first rows at most), and a band's halo at open.
struct RowWindowShape {
    int32_t first = -1, last = 1;
    int32_t padLeft = 1, padRight = 1;
    bool logical = false;
    int32_t inPlaceRows = 0;
};

// Over a row processor opened with RowWholeBitmap.
class RowWindow {
public:
    // Holds the rows the windows of output rows [y0, y1) need, in a ring of
    // min(last − first + 1, height) rows in one block, spaced an odd number of
    // cache lines apart. RC_SUCCESS or RC_NO_MEMORY.
    // A band (y0 > 0 or y1 < height) reads its halo at open: the rows above
    // y0 into the ring, those from y1 on into a block of their own, so that
    // once every band's window is open the bands may store their rows in
    // any order and each still reads the rows as they were.
    int open(RowProcessor *processor, const RowWindowShape &shape, int32_t y0, int32_t y1);

    // open in two steps: reserve allocates (and may fail), readHalo reads
    // the halo (and cannot), so that the halos of many bands are read on
    // many threads once every band has its memory.
    int reserve(RowProcessor *processor, const RowWindowShape &shape, int32_t y0, int32_t y1);
    void readHalo();

    // Makes the window of output row y current, reading the rows it adds;
    // y runs through [y0, y1) in increasing order.
    void advance(int32_t y);

    // Pixel 0 of row y + dy (clamped to the image) for dy in [first, last];
    // pixels −padLeft .. −1 and width .. width + padRight − 1 are the pads.
    const uint8_t *row(int32_t dy) const {
        const int32_t r = clampRow(y_ + dy);
        if (inPlace_ && r >= y_ && r < haloFirst_) return place(r);
        return slot(r);
    }
    // Rows first .. last into window[0 .. last − first].
    void fill(const uint8_t **window) const {
        if (inPlace_) {
            for (int32_t dy = shape_.first; dy <= shape_.last; ++dy) window[dy - shape_.first] = row(dy);
            return;
        }
        // The fields in locals: the stores into window could alias them.
        const int32_t first = shape_.first, last = shape_.last, y = y_, height = height_;
        const int32_t halo = haloFirst_, slots = slots_, ySlot = ySlot_;
        uint8_t *const ring = ringRows_ + left_, *const haloRows = haloRows_;  // null without a halo
        const size_t stride = stride_, left = left_;
        for (int32_t dy = first; dy <= last; ++dy) {
            const int64_t at = int64_t(y) + dy;
            const int32_t r = static_cast<int32_t>(at < 0 ? 0 : (at >= height ? height - 1 : at));
            int32_t k = ySlot + (r - y);
            if (k < 0) k += slots;
            else if (k >= slots) k -= slots;
            window[dy - first] = r >= halo ? haloRows + static_cast<size_t>(r - halo) * stride + left
                                           : ring + static_cast<size_t>(k) * stride;
        }
    }

    // Whether rows are given where they are stored (asked for, and possible).
    bool inPlace() const { return inPlace_; }
    int bytesPerPixel() const { return b_; }
    // Bytes a padded row buffer holds, pads included.
    size_t paddedBytes() const { return paddedBytes_; }

private:
    int32_t clampRow(int64_t r) const {
        return static_cast<int32_t>(r < 0 ? 0 : (r >= height_ ? height_ - 1 : r));
    }
    // Row r's slot is r modulo the slots, found from y's without a division:
    // every row a window or a read reaches lies less than slots_ rows from y.
    uint8_t *slot(int32_t r) const {
        if (r >= haloFirst_)
            return haloRows_ + static_cast<size_t>(r - haloFirst_) * stride_ + left_;
        int32_t k = ySlot_ + (r - y_);
        if (k < 0) k += slots_;
        else if (k >= slots_) k -= slots_;
        return ringRows_ + static_cast<size_t>(k) * stride_ + left_;
    }
    uint8_t *place(int32_t r) const {
        const int32_t stored = shape_.logical ? storedRow(processor_->Bitmap, r) : r;
        return RowProcessorRowInPlace(processor_, stored, nullptr, nullptr);
    }
    KernelBlock alignedRows(size_t count, uint8_t *&rows) const;
    void read(int32_t r);

    RowProcessor *processor_ = nullptr;
    RowWindowShape shape_;
    KernelBlock ring_;
    KernelBlock halo_;             // rows haloFirst_ .. of a band, read by readHalo
    uint8_t *ringRows_ = nullptr, *haloRows_ = nullptr;  // their first rows, aligned
    size_t stride_ = 0, left_ = 0, paddedBytes_ = 0;
    int32_t slots_ = 1, height_ = 0, width_ = 0, b_ = 1;
    int32_t y_ = 0, ySlot_ = 0, lastRead_ = -1;
    // Stored row 0 and the row stride when stored rows are working rows
    // (a processor opened with RowInPlace): rows are then copied, not read.
    const uint8_t *direct_ = nullptr;
    size_t directStride_ = 0;
    int32_t haloFirst_ = INT32_MAX;  // rows from here on are in halo_
    int32_t haloCount_ = 0;  // rows in halo_
    int32_t y0_ = 0;         // the band's first output row
    bool inPlace_ = false;
};

// Stored row `row` when an output row may be written there directly: its
// stored bytes are its working bytes (a processor opened with RowInPlace)
// and the region holds the whole row; else null (RowProcessorStoreRow).
inline uint8_t *wholeStoredRow(const RowProcessor *p, int32_t row) {
    if (p->InPlace == nullptr || p->RectSpans == 0) return nullptr;
    const ZoRect &r = p->RegionRect;
    if (row < r.top || row >= r.bottom || r.left > p->AlignedLeft ||
        int64_t(r.right) < int64_t(p->AlignedLeft) + p->AreaWidth)
        return nullptr;
    return p->InPlace + static_cast<size_t>(row) * p->StorageStride;
}

}  // namespace qx
