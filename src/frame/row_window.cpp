// The row window's ring: one read and a few pixel copies per stored row; a
// window row is a clamped index into the ring (in place, into the stored
// rows), never a copy.
#include "frame/row_window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/validate.h"

namespace qx {
namespace {
constexpr int32_t kAhead = 6;
}  // namespace

size_t oddLineStride(size_t bytes) {
    constexpr size_t line = 64;
    size_t lines = bytes / line + (bytes % line != 0);
    if (lines % 2 == 0) ++lines;
    return lines * line;
}

int RowWindow::open(RowProcessor *p, const RowWindowShape &shape, int32_t y0, int32_t y1) {
    const int rc = reserve(p, shape, y0, y1);
    if (rc == RC_SUCCESS) readHalo();
    return rc;
}

int RowWindow::reserve(RowProcessor *p, const RowWindowShape &shape, int32_t y0, int32_t y1) {
    processor_ = p;
    shape_ = shape;
    inPlace_ = shape.inPlaceRows > 0 && RowProcessorRowInPlace(p, 0, nullptr, nullptr) != nullptr;
    shape_.padLeft = inPlace_ ? 0 : std::max(0, shape.padLeft);
    shape_.padRight = inPlace_ ? 0 : std::max(0, shape.padRight);
    b_ = RowProcessorBytesPerPixel(p);
    width_ = p->AreaWidth;
    height_ = p->Bounds.bottom;
    const size_t rowBytes = RowProcessorRowBytes(p);
    if (rowBytes == 0 || height_ <= 0 || y0 >= y1) return RC_NO_MEMORY;
    const size_t pixel = static_cast<size_t>(b_);
    left_ = static_cast<size_t>(shape_.padLeft) * pixel;
    paddedBytes_ = left_ + rowBytes + static_cast<size_t>(shape_.padRight) * pixel;
    // In place the ring holds copies only: rows y + first .. y - 1 and the
    // rows of y .. y + k - 1 that a later window reaches back to.
    const int64_t held = inPlace_ ? std::max<int64_t>(1, int64_t(shape.inPlaceRows) - shape.first)
                                  : int64_t(shape.last) - shape.first + 1;
    slots_ = static_cast<int32_t>(std::min<int64_t>(held, height_));
    stride_ = oddLineStride(paddedBytes_);
    ring_ = alignedRows(static_cast<size_t>(slots_), ringRows_);
    if (!ring_) return RC_NO_MEMORY;
    direct_ = RowProcessorRowInPlace(p, 0, nullptr, nullptr);
    directStride_ = p->StorageStride;
    y_ = y0_ = y0;
    ySlot_ = y0 % slots_;
    lastRead_ = clampRow(int64_t(y0) + shape.first) - 1;
    haloFirst_ = INT32_MAX;
    haloCount_ = 0;
    halo_ = KernelBlock();
    if (y1 < height_ && shape.last > 0) {
        const int32_t rows = static_cast<int32_t>(std::min<int64_t>(shape.last, height_ - y1));
        halo_ = alignedRows(static_cast<size_t>(rows), haloRows_);
        if (!halo_) return RC_NO_MEMORY;
        haloFirst_ = y1;
        haloCount_ = rows;
    }
    return RC_SUCCESS;
}

void RowWindow::readHalo() {
    if (y0_ > 0) {
        while (lastRead_ < y0_ - 1) read(++lastRead_);
    }
    for (int32_t r = haloFirst_; r < haloFirst_ + haloCount_; ++r) read(r);
}

// `count` rows of stride_ bytes whose pixel 0 starts a cache line, so that
// the kernels' vector loads split no more lines than the width makes them.
KernelBlock RowWindow::alignedRows(size_t count, uint8_t *&rows) const {
    constexpr size_t line = 64;
    size_t bytes = 0;
    KernelBlock block;
    if (mulSize(count, stride_, bytes) && bytes <= SIZE_MAX - line) block = KernelBlock(bytes + line);
    if (!block) return block;
    const uintptr_t pixel0 = reinterpret_cast<uintptr_t>(block.get()) + left_;
    rows = block.get() + ((line - pixel0 % line) % line);
    return block;
}

void RowWindow::read(int32_t r) {
    uint8_t *pixels = slot(r);
    if (inPlace_) {
        std::memcpy(pixels, place(r), static_cast<size_t>(width_) * static_cast<size_t>(b_));
        return;
    }
    const int32_t stored = shape_.logical ? storedRow(processor_->Bitmap, r) : r;
    const size_t rowBytes = static_cast<size_t>(width_) * static_cast<size_t>(b_);
    if (direct_ != nullptr) {
        // Short rows: the row a few ahead asked for now, so that its lines
        // arrive while this one is filtered.
        const int32_t ahead = r + kAhead < height_ ? r + kAhead : height_ - 1;
        const int32_t next = shape_.logical ? storedRow(processor_->Bitmap, ahead) : ahead;
        if (rowBytes <= 256)
            for (size_t at = 0; at < rowBytes; at += 64)
                __builtin_prefetch(direct_ + static_cast<size_t>(next) * directStride_ + at);
        std::memcpy(pixels, direct_ + static_cast<size_t>(stored) * directStride_, rowBytes);
    } else
        RowProcessorReadRow(processor_, pixels, stored, nullptr, nullptr);
    uint8_t *last = pixels + rowBytes - static_cast<size_t>(b_);
    if (b_ == 1) {
        std::memset(pixels - shape_.padLeft, pixels[0], static_cast<size_t>(shape_.padLeft));
        std::memset(last + 1, last[0], static_cast<size_t>(shape_.padRight));
        return;
    }
    // Three-byte pixels (the only other working form), copied whole.
    for (int32_t k = 1; k <= shape_.padLeft; ++k) std::memcpy(pixels - 3 * k, pixels, 3);
    for (int32_t k = 1; k <= shape_.padRight; ++k) std::memcpy(last + 3 * k, last, 3);
}

void RowWindow::advance(int32_t y) {
    ySlot_ += y - y_;
    while (ySlot_ >= slots_) ySlot_ -= slots_;
    y_ = y;
    if (inPlace_) {
        // Rows about to change that a later window reads as rows above.
        const int64_t k = shape_.inPlaceRows;
        const int64_t from = std::max<int64_t>(y, int64_t(y) + k + shape_.first);
        const int64_t to = std::min<int64_t>({int64_t(y) + k, haloFirst_, height_});
        for (int64_t r = from; r < to; ++r) read(static_cast<int32_t>(r));
        return;
    }
    const int32_t needed = std::min(clampRow(int64_t(y) + shape_.last), haloFirst_ - 1);
    while (lastRead_ < needed) read(++lastRead_);
}

}  // namespace qx
