// Direct row access of the 1-bit paths: storage and a rectangular region
// resolved once; spans stored byte by byte with the partial end bytes masked.
#include "document/bit_row_access.h"

#include <algorithm>
#include <cstring>

namespace qx {

BitRowAccess::BitRowAccess(BitmapDescriptor *bitmap) : bitmap_(bitmap) {
    if (bitmap->Height <= 0) return;
    storage_ = Zo_GetBitmapRowAddress(bitmap, 0);
    stride_ = static_cast<size_t>(bitmap->BytesPerLine);
    // The stride is measured from the addresses of rows 0 and 1, so rows laid out downwards in
    // memory work too: the negative difference wraps in size_t, and the pointer sum wraps back. A
    // single row has no second address and keeps BytesPerLine.
    if (bitmap->Height > 1 && storage_ != nullptr)
        stride_ = static_cast<size_t>(Zo_GetBitmapRowAddress(bitmap, 1) - storage_);
    Zo_GetRegionBounds(bitmap, nullptr, &bounds_);
    uint64_t area = 0;
    Zo_GetRegionArea(bitmap, &area);
    // A region fills its bounds exactly when the areas match: in a 10 by 4 box, area 40 is a
    // rectangle, 39 is not. Widening before subtracting keeps extreme bounds from overflowing.
    rect_ = area == static_cast<uint64_t>(int64_t(bounds_.right) - bounds_.left) *
                        static_cast<uint64_t>(int64_t(bounds_.bottom) - bounds_.top);
}

void BitRowAccess::read(int32_t stored, uint8_t *buffer) const {
    const uint32_t bytes = static_cast<uint32_t>(bitmap_->BytesPerLine);
    if (storage_ != nullptr) std::memcpy(buffer, storage_ + static_cast<size_t>(stored) * stride_, bytes);
    else Zo_ReadBitmapRow(bitmap_, buffer, stored, bytes);
}

// Pixel 0 is the top bit of byte 0. For from 3 and to 13, head is 0x1F in byte 0 and tail is 0xF8
// in byte 1, so bits 0 to 2 and 13 to 15 of the target survive.
void copyBitSpan(uint8_t *target, const uint8_t *row, int32_t from, int32_t to) {
    if (from >= to) return;
    const int32_t firstByte = from / 8, lastByte = (to - 1) / 8;
    const uint8_t head = static_cast<uint8_t>(0xFFu >> (from % 8));
    const uint8_t tail = static_cast<uint8_t>(0xFF00u >> ((to - 1) % 8 + 1));
    // Both ends share a byte, so the masks must be intersected: pixels 2 to 4 give 0x3F & 0xF8 =
    // 0x38.
    if (firstByte == lastByte) {
        const uint8_t mask = head & tail;
        target[firstByte] = static_cast<uint8_t>((target[firstByte] & ~mask) | (row[firstByte] & mask));
        return;
    }
    target[firstByte] = static_cast<uint8_t>((target[firstByte] & ~head) | (row[firstByte] & head));
    std::memcpy(target + firstByte + 1, row + firstByte + 1, static_cast<size_t>(lastByte - firstByte - 1));
    target[lastByte] = static_cast<uint8_t>((target[lastByte] & ~tail) | (row[lastByte] & tail));
}

void BitRowAccess::store(int32_t stored, const uint8_t *row, int32_t *spans) const {
    if (storage_ == nullptr) {
        uint32_t count = 0;
        Zo_GetRegionRowSpans(bitmap_, stored, spans, &count);
        Zo_WriteRegionRowSpans(bitmap_, row, stored, 0, spans, count);
        return;
    }
    uint8_t *target = storage_ + static_cast<size_t>(stored) * stride_;
    const int32_t width = bitmap_->Width;
    // One clipped span serves every row of a rectangle, so spans is left unused and no kernel call
    // is made.
    if (rect_) {
        if (stored < bounds_.top || stored >= bounds_.bottom) return;
        copyBitSpan(target, row, std::max(bounds_.left, 0), std::min(bounds_.right, width));
        return;
    }
    uint32_t count = 0;
    Zo_GetRegionRowSpans(bitmap_, stored, spans, &count);
    // Spans come as start and end pairs, the end exclusive; a count of 0 stores nothing.
    for (uint32_t i = 0; i + 1 < count; i += 2)
        copyBitSpan(target, row, std::max(spans[i], 0), std::min(spans[i + 1], width));
}

}  // namespace qx
