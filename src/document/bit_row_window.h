// A window of 1-bit source rows as padded 64-pixel words: a ring of word
// rows, each logical row read and unpacked once in increasing order, rows past
// the top and bottom and pixels past the sides repeating the edge. O(row
// words) per read; a window row is a clamped index into the ring, never a copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/bit_row_access.h"
#include "guards/kernel_block.h"
#include "qxkrn.h"

namespace qx {

// Rows y + first .. y + last around output row y (first <= 0 <= last, so a
// row is read before the output row that overwrites it is stored), each with
// leftWords words before word 0 and rightWords after its last word holding
// copies of its first and last pixel.
struct BitRowWindowShape {
    int32_t first = -1, last = 1;
    size_t leftWords = 1, rightWords = 1;
};

class BitRowWindow {
public:
    // Holds the rows the windows of output rows [y0, y1) need, in a ring of
    // min(last - first + 1, height) rows. The rows a band needs outside
    // [y0, y1) (those a neighbouring band overwrites) are read here, at open,
    // so that afterwards the band reads only its own rows. RC_SUCCESS or
    // RC_NO_MEMORY.
    int open(const BitRowAccess &access, const BitRowWindowShape &shape, int32_t y0, int32_t y1);

    // Makes the window of output row y current, reading the rows it adds; y
    // runs through [y0, y1) in increasing order.
    void advance(int32_t y);

    // Word 0 of row y + dy (clamped to the image) for dy in [first, last].
    const uint64_t *row(int32_t dy) const { return rowAt(clampRow(int64_t(y_) + dy)); }
    // Rows first .. last into window[0 .. last - first].
    void fill(const uint64_t **window) const {
        for (int32_t dy = shape_.first; dy <= shape_.last; ++dy) window[dy - shape_.first] = row(dy);
    }
    // Words of a row from word 0 on, pads excluded: ceil(width / 64).
    size_t rowWords() const { return rowWords_; }

private:
    int32_t clampRow(int64_t r) const {
        return static_cast<int32_t>(r < 0 ? 0 : (r >= height_ ? height_ - 1 : r));
    }
    uint64_t *slot(size_t index) const { return ring_.get<uint64_t>() + index * slotWords_ + shape_.leftWords; }
    // Rows from y1 on sit after the ring's slots, read at open.
    const uint64_t *rowAt(int32_t r) const {
        return r >= y1_ ? slot(slots_ + size_t(r - y1_)) : slot(size_t(r) % slots_);
    }
    void read(int32_t r, uint64_t *words);

    const BitRowAccess *access_ = nullptr;
    BitRowWindowShape shape_;
    KernelBlock ring_, bytes_;
    size_t slots_ = 1, slotWords_ = 0, rowWords_ = 0;
    int32_t height_ = 0, y_ = 0, y1_ = 0, lastRead_ = -1;
};

}  // namespace qx
