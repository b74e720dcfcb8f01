// Scope guards for the bitmaps the plane operations create in the caller's
// descriptors: created planes (each locked) and the merged result. Until
// kept, leaving the scope undoes the creation; once kept the bitmaps stay
// with the caller and only the locks are let go. Every locked bitmap is
// watched, so a progress callback that discards one stops the operation.
// O(planes). The bitmaps are
// made without clearing: the operations write every byte of every row, and
// clear the rows a refusal leaves unwritten.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/held_bitmap.h"
#include "planes/plane_kinds.h"
#include "qxkrn.h"

namespace qx {

// Planes created in order 0, 1, ...; each is locked right after creation.
class CreatedPlanes {
public:
    CreatedPlanes() = default;
    CreatedPlanes(const CreatedPlanes &) = delete;
    CreatedPlanes &operator=(const CreatedPlanes &) = delete;
    // Not kept: from the newest back to plane 0, unlock and discard. Kept:
    // unlock planes 0, 1, ... in order.
    ~CreatedPlanes() {
        if (kept_) {
            for (int j = 0; j < count_; ++j) unlock(j);
            return;
        }
        for (int j = count_ - 1; j >= 0; --j) {
            unlock(j);
            Zo_DiscardBitmap(planes_[j]);
        }
    }

    // Creates the next plane in `plane` (an 8-bit gray bitmap of the
    // source's size and row order, rows not cleared) and locks it; the
    // kernel's code on failure.
    int add(BitmapDescriptor *plane, const BitmapDescriptor &source) {
        const int r = Zo_MakeBitmap(plane, ZO_MEMORY_KIND_UNCLEARED, source.Width, source.Height,
                                    0, 0, 0, source.RowDirection);
        if (r != RC_SUCCESS) return r;
        planes_[count_] = plane;
        tokens_[count_] = Zo_LockBitmap(plane);
        OperationScope::watch(plane);
        ++count_;
        return RC_SUCCESS;
    }
    void keep() { kept_ = true; }

private:
    void unlock(int j) {
        OperationScope::unwatch(planes_[j]);
        if (tokens_[j]) Zo_UnlockBitmap(planes_[j], tokens_[j]);
    }

    BitmapDescriptor *planes_[kMaxPlanes] = {};
    uint32_t tokens_[kMaxPlanes] = {};
    int count_ = 0;
    bool kept_ = false;
};

// The merged result: discarded at scope end unless kept.
class CreatedResult {
public:
    explicit CreatedResult(BitmapDescriptor *result) : result_(result) {}
    CreatedResult(const CreatedResult &) = delete;
    CreatedResult &operator=(const CreatedResult &) = delete;
    ~CreatedResult() {
        if (!kept_) Zo_DiscardBitmap(result_);
    }
    void keep() { kept_ = true; }

private:
    BitmapDescriptor *result_;
    bool kept_ = false;
};

// Locks on the planes of a merge, taken in order and released in order.
class PlaneLocks {
public:
    PlaneLocks(BitmapDescriptor *const *planes, int count) : count_(count) {
        for (int j = 0; j < count_; ++j) {
            planes_[j] = planes[j];
            tokens_[j] = Zo_LockBitmap(planes[j]);
            OperationScope::watch(planes[j]);
        }
    }
    PlaneLocks(const PlaneLocks &) = delete;
    PlaneLocks &operator=(const PlaneLocks &) = delete;
    ~PlaneLocks() {
        for (int j = 0; j < count_; ++j) {
            OperationScope::unwatch(planes_[j]);
            if (tokens_[j]) Zo_UnlockBitmap(planes_[j], tokens_[j]);
        }
    }

private:
    const BitmapDescriptor *planes_[kMaxPlanes] = {};
    uint32_t tokens_[kMaxPlanes] = {};
    int count_;
};

// Rows [first, Height) of an uncleared bitmap set to zero, through `row`, a
// scratch block of at least BytesPerLine bytes: stored rows, or with `shown`
// rows as displayed (y = 0 at the top).
inline void clearRowsFrom(BitmapDescriptor *bitmap, int32_t first, uint8_t *row,
                          bool shown = false) {
    const auto bytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    std::memset(row, 0, bytes);
    for (int32_t y = first; y < bitmap->Height; ++y) {
        const int32_t stored =
            shown && bitmap->RowDirection == ZO_ROWS_BOTTOM_UP ? bitmap->Height - 1 - y : y;
        Zo_WriteBitmapRow(bitmap, row, stored, bytes);
    }
}

}  // namespace qx
