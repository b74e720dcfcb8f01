// New bitmaps that take an old one's place: made beside it with its size
// rules, then swapped in only when complete, so a failure leaves the old
// one as it was. O(1) apart from the kernel's allocation.
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

// Owns a bitmap under construction; discards it unless released.
class PendingBitmap {
public:
    PendingBitmap() = default;
    PendingBitmap(const PendingBitmap &) = delete;
    PendingBitmap &operator=(const PendingBitmap &) = delete;
    ~PendingBitmap() {
        if (d_.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&d_);
    }
    BitmapDescriptor *desc() { return &d_; }
    // Discards `target` and puts this bitmap in its place.
    void replace(BitmapDescriptor *target) {
        Zo_DiscardBitmap(target);
        *target = d_;
        d_ = BitmapDescriptor{};
    }

private:
    BitmapDescriptor d_{};
};

// Puts `out` in the caller's place at the end of an operation that holds the
// caller's bitmap, unless a callback discarded or remade that bitmap since
// the operation began: RC_BAD_BITMAP then, and `out` goes with its scope, so
// nothing lands in a descriptor that names another bitmap or none.
int replaceHeld(PendingBitmap &out, BitmapDescriptor *caller);

// A 1-bit bitmap with palette {black, white}; RC_SUCCESS or the kernel's status.
int makeBlackWhite(PendingBitmap &out, int32_t width, int32_t height, int32_t rowDirection);

}  // namespace qx
