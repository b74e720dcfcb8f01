// Zo_TurnBitmapQuarters and Zo_FlipBitmap: exact quarter turns (new storage
// for 90 and 270 degrees, width and height exchanged) and mirror images (in
// the bitmap's own storage, through scratch). O(Width * Height); the hot
// loops are the pixel movers of turn_quarter_pixels.cpp.
//
// The result is complete before the bitmap changes, so a refusal of the
// progress callback or a failed allocation leaves it as it was. Regions do
// not follow the pixels: a successful turn or flip frees the region. The
// bitmap is locked from the first report to the last; a callback that
// discards it (or discards it and makes another in its descriptor) stops the
// call at that report with RC_BAD_BITMAP, and nothing is written anywhere.
#include <cstring>
#include <vector>

#include "qxkrn_geometry.h"
#include "turn_quarter.h"
#include "turn_support.h"

namespace qxk {
namespace {

constexpr int32_t kBandRows = 32;

int32_t storedRow(const BitmapDescriptor *bitmap, int32_t y) {
    return bitmap->RowDirection == ZO_ROWS_BOTTOM_UP ? bitmap->Height - 1 - y : y;
}

// Displayed rows of a locked bitmap, in place.
bool displayedRows(const BitmapDescriptor *bitmap, std::vector<uint8_t *> &rows) {
    rows.resize(static_cast<size_t>(bitmap->Height));
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        rows[static_cast<size_t>(y)] = Zo_GetBitmapRowAddress(bitmap, storedRow(bitmap, y));
        if (rows[static_cast<size_t>(y)] == nullptr) return false;
    }
    return true;
}

// The caller's bitmap locked for the whole call, with a copy of its
// descriptor taken under the lock: the turn sizes itself and reads through
// the copy, and after every report `intact` tells whether the caller's
// descriptor still names the storage it began with (a callback may have
// discarded the bitmap, or discarded it and made another in its place).
class HeldTurn {
public:
    explicit HeldTurn(const BitmapDescriptor *bitmap) : caller_(bitmap), token_(Zo_LockBitmap(bitmap)) {
        if (token_ != 0) view_ = *bitmap;
    }
    ~HeldTurn() {
        if (token_ != 0) Zo_UnlockBitmap(&view_, token_);
    }
    HeldTurn(const HeldTurn &) = delete;
    HeldTurn &operator=(const HeldTurn &) = delete;
    explicit operator bool() const { return token_ != 0 && Zo_CheckBitmap(&view_) == RC_SUCCESS; }
    const BitmapDescriptor *view() const { return &view_; }
    bool intact() const {
        return (caller_->Flags & ZO_FLAG_ALLOCATED) != 0 && caller_->KernelStorage == view_.KernelStorage;
    }
    // A report's status: the callback's refusal as is, else RC_BAD_BITMAP once
    // the bitmap is no longer the one the call began with.
    int after(int rc) const { return rc == RC_SUCCESS && !intact() ? RC_BAD_BITMAP : rc; }

private:
    const BitmapDescriptor *caller_;
    uint32_t token_;
    BitmapDescriptor view_{};
};

// Discards a made bitmap unless it was handed over.
class MadeBitmap {
public:
    MadeBitmap() = default;
    ~MadeBitmap() {
        if ((d_.Flags & ZO_FLAG_ALLOCATED) != 0) Zo_DiscardBitmap(&d_);
    }
    MadeBitmap(const MadeBitmap &) = delete;
    MadeBitmap &operator=(const MadeBitmap &) = delete;
    BitmapDescriptor *get() { return &d_; }
    BitmapDescriptor release() {
        const BitmapDescriptor d = d_;
        d_ = BitmapDescriptor{};
        return d;
    }

private:
    BitmapDescriptor d_{};
};

// 0 quarters: nothing moves, but the progress range is reported under the
// lock like any other turn.
int keepBitmap(const HeldTurn &held) {
    TurnProgress progress;
    int rc = held.after(progress.begin(0, 100, 1));
    return rc == RC_SUCCESS ? held.after(progress.step()) : rc;
}

int turnQuarter(BitmapDescriptor *caller, const HeldTurn &held, bool clockwise) {
    const BitmapDescriptor *bitmap = held.view();
    MadeBitmap made;
    int rc = Zo_MakeBitmap(made.get(), ZO_MEMORY_KIND_MAIN, bitmap->Height, bitmap->Width,
                           bitmap->BitsPerPixel, bitmap->ColorOrder,
                           bitmap->BitsPerPixel <= 8 ? bitmap->Palette : 0, bitmap->RowDirection);
    if (rc != RC_SUCCESS) return rc;
    BitmapDescriptor *to = made.get();
    {
        TurnLock lockTo(to);
        if (!lockTo) return RC_BAD_BITMAP;
        std::vector<uint8_t *> fromRows, toRows;
        if (!displayedRows(bitmap, fromRows) || !displayedRows(to, toRows)) return RC_BAD_BITMAP;
        const QuarterRows from{fromRows.data(), bitmap->Width, bitmap->Height, bitmap->BitsPerPixel};
        const QuarterRows into{toRows.data(), to->Width, to->Height, to->BitsPerPixel};
        TurnProgress progress;
        rc = held.after(progress.begin(0, 100, static_cast<uint32_t>(to->Height)));
        for (int32_t y = 0; rc == RC_SUCCESS && y < to->Height; y += kBandRows) {
            const int32_t end = y + kBandRows < to->Height ? y + kBandRows : to->Height;
            turnBand(from, into, y, end, clockwise);
            for (int32_t k = y; rc == RC_SUCCESS && k < end; ++k) rc = held.after(progress.step());
        }
        if (rc != RC_SUCCESS) return rc;
    }
    // Still under the caller's lock: the descriptor names the bitmap the turn
    // began with (checked at the last report), which goes for the result.
    const int32_t matchOption = caller->MatchOption;
    Zo_DiscardBitmap(caller);
    *caller = made.release();
    caller->MatchOption = matchOption;
    return RC_SUCCESS;
}

// 180 degrees and the two flips: every output row is one input row, mirrored
// or not, made into scratch and copied back after the last report, and only
// into the bitmap the call began with.
int mirrorInPlace(BitmapDescriptor *caller, const HeldTurn &held, bool columns, bool rows) {
    const BitmapDescriptor *bitmap = held.view();
    const int32_t w = bitmap->Width, h = bitmap->Height, bits = bitmap->BitsPerPixel;
    const size_t stride = static_cast<size_t>(bitmap->BytesPerLine);
    size_t bytes = 0;
    if (__builtin_mul_overflow(stride, static_cast<size_t>(h), &bytes)) return RC_NO_MEMORY;
    TurnScratch scratch(bytes, ZO_MEMORY_ZEROED);
    if (!scratch) return RC_NO_MEMORY;
    std::vector<uint8_t *> at;
    if (!displayedRows(bitmap, at)) return RC_BAD_BITMAP;
    TurnProgress progress;
    int rc = held.after(progress.begin(0, 100, static_cast<uint32_t>(h)));
    for (int32_t y = 0; rc == RC_SUCCESS && y < h; ++y) {
        const uint8_t *in = at[static_cast<size_t>(rows ? h - 1 - y : y)];
        uint8_t *out = scratch.get() + static_cast<size_t>(y) * stride;
        if (columns) {
            mirrorRowInto(in, out, w, bits);
        } else {
            std::memcpy(out, in, stride);
        }
        rc = held.after(progress.step());
    }
    if (rc != RC_SUCCESS) return rc;
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(at[static_cast<size_t>(y)], scratch.get() + static_cast<size_t>(y) * stride,
                    stride);
    }
    Zo_FreeBitmapRegion(caller);
    return RC_SUCCESS;
}

}  // namespace
}  // namespace qxk

using namespace qxk;

extern "C" QXKRN_API int Zo_TurnBitmapQuarters(BitmapDescriptor *bitmap, int32_t quarters) {
    if (Zo_CheckBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    const HeldTurn held(bitmap);
    if (!held) return RC_BAD_BITMAP;
    switch (((quarters % 4) + 4) % 4) {
    case 0: return keepBitmap(held);
    case 2: return mirrorInPlace(bitmap, held, true, true);
    default: return turnQuarter(bitmap, held, ((quarters % 4) + 4) % 4 == 1);
    }
}

extern "C" QXKRN_API int Zo_FlipBitmap(BitmapDescriptor *bitmap, int32_t axis) {
    if (Zo_CheckBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (axis != ZO_FLIP_HORIZONTAL && axis != ZO_FLIP_VERTICAL) return RC_BAD_PARAMETER;
    const HeldTurn held(bitmap);
    if (!held) return RC_BAD_BITMAP;
    return mirrorInPlace(bitmap, held, axis == ZO_FLIP_HORIZONTAL, axis == ZO_FLIP_VERTICAL);
}
