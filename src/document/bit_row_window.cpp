// The word-row window's ring: one row read and one unpacking per stored row,
// the band's outside rows read once at open.
#include "document/bit_row_window.h"

#include <algorithm>

#include "document/binary_bit_kernels.h"
#include "frame/validate.h"

namespace qx {

int BitRowWindow::open(const BitRowAccess &access, const BitRowWindowShape &shape, int32_t y0,
                       int32_t y1) {
    access_ = &access;
    const BitmapDescriptor *bitmap = access.bitmap();
    shape_ = shape;
    shape_.first = std::min(shape.first, 0);
    shape_.last = std::max(shape.last, 0);
    height_ = bitmap->Height;
    if (height_ <= 0 || bitmap->Width <= 0 || y0 < 0 || y0 >= y1 || y1 > height_) return RC_NO_MEMORY;
    rowWords_ = (size_t(bitmap->Width) + 63) / 64;
    slotWords_ = shape_.leftWords + rowWords_ + shape_.rightWords;
    slots_ = size_t(std::min<int64_t>(int64_t(shape_.last) - shape_.first + 1, height_));
    const size_t below = size_t(std::min<int64_t>(shape_.last, int64_t(height_) - y1));
    ring_ = KernelBlock::array(slots_ + below, slotWords_ * sizeof(uint64_t));
    bytes_ = KernelBlock(size_t(bitmap->BytesPerLine));
    if (!ring_ || !bytes_) return RC_NO_MEMORY;
    y_ = y0;
    y1_ = y1;
    // Rows above y0 go into the ring as advance(y0) would put them; rows from
    // y1 on into the slots after it.
    for (int32_t r = clampRow(int64_t(y0) + shape_.first); r < y0; ++r) read(r, slot(size_t(r) % slots_));
    lastRead_ = y0 - 1;
    for (size_t k = 0; k < below; ++k) read(y1 + int32_t(k), slot(slots_ + k));
    return RC_SUCCESS;
}

void BitRowWindow::read(int32_t r, uint64_t *words) {
    const BitmapDescriptor *bitmap = access_->bitmap();
    access_->read(storedRow(bitmap, r), bytes_.get());
    loadBitRow(bytes_.get(), bitmap->Width, words, shape_.leftWords, shape_.rightWords);
}

void BitRowWindow::advance(int32_t y) {
    y_ = y;
    const int32_t needed = std::min(clampRow(int64_t(y) + shape_.last), y1_ - 1);
    while (lastRead_ < needed) {
        ++lastRead_;
        read(lastRead_, slot(size_t(lastRead_) % slots_));
    }
}

}  // namespace qx
