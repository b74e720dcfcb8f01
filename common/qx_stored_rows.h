// Whole stored rows of a locked bitmap, found once (the storage stays put
// while the bitmap is locked) so that row bands copy rows without a kernel
// look-up, and its lock, per row; through the row functions when the storage
// has no address. Shared by both libraries. O(1) to open, a copy per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qxkrn.h"

namespace qx {

struct StoredRows {
    BitmapDescriptor *bitmap;
    uint8_t *storage = nullptr;
    size_t stride = 0;  // stored row r at storage + r * stride (mod 2^64)

    explicit StoredRows(const BitmapDescriptor *b) : bitmap(const_cast<BitmapDescriptor *>(b)) {
        if (b->Height <= 0) return;
        storage = Zo_GetBitmapRowAddress(b, 0);
        stride = static_cast<size_t>(b->BytesPerLine);
        if (b->Height > 1 && storage != nullptr)
            stride = static_cast<size_t>(Zo_GetBitmapRowAddress(b, 1) - storage);
    }
    // BytesPerLine bytes of stored row `row` into buffer.
    void read(int32_t row, uint8_t *buffer) const {
        const uint32_t bytes = static_cast<uint32_t>(bitmap->BytesPerLine);
        if (storage != nullptr) std::memcpy(buffer, storage + static_cast<size_t>(row) * stride, bytes);
        else Zo_ReadBitmapRow(bitmap, buffer, row, bytes);
    }
    // BytesPerLine bytes of buffer into stored row `row`.
    void write(int32_t row, const uint8_t *buffer) const {
        const uint32_t bytes = static_cast<uint32_t>(bitmap->BytesPerLine);
        if (storage != nullptr) std::memcpy(storage + static_cast<size_t>(row) * stride, buffer, bytes);
        else Zo_WriteBitmapRow(bitmap, buffer, row, bytes);
    }
};

}  // namespace qx
