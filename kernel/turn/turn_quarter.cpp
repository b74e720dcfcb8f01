// Zo_TurnBitmapQuarters and Zo_FlipBitmap: exact quarter turns (new storage
// for 90 and 270 degrees, width and height exchanged) and mirror images (in
// the bitmap's own storage, through scratch). O(Width * Height); the hot
// loops are the pixel movers of turn_quarter_pixels.cpp.
//
// The result is complete before the bitmap changes, so a refusal of the
// progress callback or a failed allocation leaves it as it was. Regions do
// not follow the pixels: a successful turn or flip frees the region.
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

int turnQuarter(BitmapDescriptor *bitmap, bool clockwise) {
    MadeBitmap made;
    int rc = Zo_MakeBitmap(made.get(), ZO_MEMORY_KIND_MAIN, bitmap->Height, bitmap->Width,
                           bitmap->BitsPerPixel, bitmap->ColorOrder,
                           bitmap->BitsPerPixel <= 8 ? bitmap->Palette : 0, bitmap->RowDirection);
    if (rc != RC_SUCCESS) return rc;
    BitmapDescriptor *to = made.get();
    {
        TurnLock lockFrom(bitmap), lockTo(to);
        if (!lockFrom || !lockTo) return RC_BAD_BITMAP;
        std::vector<uint8_t *> fromRows, toRows;
        if (!displayedRows(bitmap, fromRows) || !displayedRows(to, toRows)) return RC_BAD_BITMAP;
        const QuarterRows from{fromRows.data(), bitmap->Width, bitmap->Height, bitmap->BitsPerPixel};
        const QuarterRows into{toRows.data(), to->Width, to->Height, to->BitsPerPixel};
        TurnProgress progress;
        rc = progress.begin(0, 100, static_cast<uint32_t>(to->Height));
        for (int32_t y = 0; rc == RC_SUCCESS && y < to->Height; y += kBandRows) {
            const int32_t end = y + kBandRows < to->Height ? y + kBandRows : to->Height;
            turnBand(from, into, y, end, clockwise);
            for (int32_t k = y; rc == RC_SUCCESS && k < end; ++k) rc = progress.step();
        }
        if (rc != RC_SUCCESS) return rc;
    }
    const int32_t matchOption = bitmap->MatchOption;
    Zo_DiscardBitmap(bitmap);
    *bitmap = made.release();
    bitmap->MatchOption = matchOption;
    return RC_SUCCESS;
}

// 180 degrees and the two flips: every output row is one input row, mirrored
// or not, made into scratch and copied back at the end.
int mirrorInPlace(BitmapDescriptor *bitmap, bool columns, bool rows) {
    const int32_t w = bitmap->Width, h = bitmap->Height, bits = bitmap->BitsPerPixel;
    const size_t stride = static_cast<size_t>(bitmap->BytesPerLine);
    size_t bytes = 0;
    if (__builtin_mul_overflow(stride, static_cast<size_t>(h), &bytes)) return RC_NO_MEMORY;
    TurnScratch scratch(bytes, ZO_MEMORY_ZEROED);
    if (!scratch) return RC_NO_MEMORY;
    TurnLock lock(bitmap);
    if (!lock) return RC_BAD_BITMAP;
    std::vector<uint8_t *> at;
    if (!displayedRows(bitmap, at)) return RC_BAD_BITMAP;
    TurnProgress progress;
    int rc = progress.begin(0, 100, static_cast<uint32_t>(h));
    for (int32_t y = 0; rc == RC_SUCCESS && y < h; ++y) {
        const uint8_t *in = at[static_cast<size_t>(rows ? h - 1 - y : y)];
        uint8_t *out = scratch.get() + static_cast<size_t>(y) * stride;
        if (columns) {
            mirrorRowInto(in, out, w, bits);
        } else {
            std::memcpy(out, in, stride);
        }
        rc = progress.step();
    }
    if (rc != RC_SUCCESS) return rc;
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(at[static_cast<size_t>(y)], scratch.get() + static_cast<size_t>(y) * stride,
                    stride);
    }
    return RC_SUCCESS;
}

}  // namespace
}  // namespace qxk

using namespace qxk;

extern "C" QXKRN_API int Zo_TurnBitmapQuarters(BitmapDescriptor *bitmap, int32_t quarters) {
    if (Zo_CheckBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    const int32_t turn = ((quarters % 4) + 4) % 4;
    int rc = RC_SUCCESS;
    if (turn == 0) {
        TurnProgress progress;
        rc = progress.begin(0, 100, 1);
        return rc == RC_SUCCESS ? progress.step() : rc;
    }
    if (turn == 2) {
        rc = mirrorInPlace(bitmap, true, true);
        if (rc == RC_SUCCESS) Zo_FreeBitmapRegion(bitmap);
        return rc;
    }
    return turnQuarter(bitmap, turn == 1);
}

extern "C" QXKRN_API int Zo_FlipBitmap(BitmapDescriptor *bitmap, int32_t axis) {
    if (Zo_CheckBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (axis != ZO_FLIP_HORIZONTAL && axis != ZO_FLIP_VERTICAL) return RC_BAD_PARAMETER;
    const int rc = mirrorInPlace(bitmap, axis == ZO_FLIP_HORIZONTAL, axis == ZO_FLIP_VERTICAL);
    if (rc == RC_SUCCESS) Zo_FreeBitmapRegion(bitmap);
    return rc;
}
