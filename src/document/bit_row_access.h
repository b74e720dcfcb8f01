// Where a 1-bit bitmap's rows are stored and which pixels of them its region
// holds, found once per operation, so that row bands read and store rows
// without a kernel look-up (and its lock) per row. O(1) to open; rows cost a
// copy, stores a copy per span with masked ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxkrn.h"

namespace qx {

class BitRowAccess {
public:
    // Call with the bitmap locked; the storage stays put while it is.
    explicit BitRowAccess(BitmapDescriptor *bitmap);

    // BytesPerLine bytes of stored row `stored`. Safe on several threads.
    void read(int32_t stored, uint8_t *buffer) const;

    // The first Width pixels of `row` into stored row `stored`, inside the
    // region only; `spans` (Zo_AllocBlock size) holds the row's spans of a
    // region that is not a rectangle. Safe on several threads for distinct
    // rows.
    void store(int32_t stored, const uint8_t *row, int32_t *spans) const;

    const BitmapDescriptor *bitmap() const { return bitmap_; }

private:
    BitmapDescriptor *bitmap_;
    uint8_t *storage_ = nullptr;  // stored row 0, or null: rows through the kernel
    size_t stride_ = 0;           // stored row r at storage_ + r * stride_ (mod 2^64)
    bool rect_ = false;           // the region is its bounding rectangle
    ZoRect bounds_{};
};

// Copies pixels [from, to) of a packed 1-bit row into `target`, keeping its
// other bits.
void copyBitSpan(uint8_t *target, const uint8_t *row, int32_t from, int32_t to);

}  // namespace qx
