// Zo_CropBitmap and Zo_GetContentBounds: a rectangle of the rows copied into
// a new bitmap of the same kind (rect_copy), and the bounds of the pixels
// that differ from the most frequent luminance. O(pixels); the hot loop of
// the bounds is a luminance comparison per pixel. Both hold the bitmap from
// the first report to the last and read it through a copy of its descriptor.
#include <algorithm>
#include <cstring>

#include "cleanup/luma_rows.h"
#include "cleanup/rect_copy.h"
#include "cleanup/replace_bitmap.h"
#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "histogram/gather_histogram.h"
#include "guards/kernel_block.h"
#include "qxclean.h"

// The new bitmap is built beside the old one, so a return before replaceHeld leaves the caller's
// bitmap unreplaced, and `out` discards whatever was made.
extern "C" QXCLEAN_API int Zo_CropBitmap(BitmapDescriptor *caller, const ZoRect *rect) {
    if (!qx::isUsable(caller)) return RC_BAD_BITMAP;
    qx::OperationScope scope;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (!qx::isUsable(bitmap)) return RC_BAD_BITMAP;
    // Right and bottom are exclusive: at Width 100, left 0 and right 100 take the full width,
    // while left equal to right is empty and refused.
    if (rect == nullptr || rect->left < 0 || rect->top < 0 || rect->right > bitmap->Width ||
        rect->bottom > bitmap->Height || rect->left >= rect->right || rect->top >= rect->bottom)
        return RC_BAD_PARAMETER;
    qx::PendingBitmap out;
    qx::ProgressStepper progress;
    // copyRect steps once per row, so the count given here must equal the copied height.
    int r = progress.begin(0, 100, static_cast<uint64_t>(rect->bottom - rect->top));
    if (r != RC_SUCCESS) return r;
    r = qx::copyRect(bitmap, *rect, out, &progress);
    if (r != RC_SUCCESS) return r;
    return qx::replaceHeld(out, caller);
}

extern "C" QXCLEAN_API int Zo_GetContentBounds(BitmapDescriptor *caller, int32_t tolerance, ZoRect *bounds) {
    if (!qx::isUsable(caller)) return RC_BAD_BITMAP;
    if (bounds == nullptr || tolerance < 0 || tolerance > 255) return RC_BAD_PARAMETER;
    qx::OperationScope scope;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (!qx::isUsable(bitmap)) return RC_BAD_BITMAP;
    qx::KernelBlock counts(256 * sizeof(uint32_t));
    qx::KernelBlock luma(static_cast<size_t>(bitmap->Width) + 8);
    if (!counts || !luma) return RC_NO_MEMORY;
    qx::LumaRows rows;
    int r = rows.prepare(bitmap);
    if (r != RC_SUCCESS) return r;
    uint32_t spanCapacity = 0;
    if (Zo_GetRegionMaxSpanValues(bitmap, &spanCapacity) != RC_SUCCESS) return RC_BAD_BITMAP;
    qx::KernelBlock spans = qx::KernelBlock::array(std::max<uint32_t>(spanCapacity, 2), sizeof(int32_t));
    if (!spans) return RC_NO_MEMORY;
    r = qx::GatherHistogram(bitmap, counts.get<uint32_t>(), 0, 0, 49);
    if (r != RC_SUCCESS) return r;
    const uint32_t *c = counts.get<uint32_t>();
    int32_t background = 0;
    // The strict comparison keeps the lowest level on ties: 500 pixels each at 0 and 255 give
    // background 0.
    for (int32_t v = 1; v < 256; ++v)
        if (c[v] > c[background]) background = v;
    qx::ProgressStepper progress;
    r = progress.begin(50, 100, static_cast<uint64_t>(bitmap->Height));
    if (r != RC_SUCCESS) return r;
    // Starts inside out so that the first hit sets all four sides. Any hit makes right at least 1,
    // so right still 0 at the end means nothing differed.
    ZoRect found = {bitmap->Width, bitmap->Height, 0, 0};
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        // Pixels are fetched by stored row, but the bounds are kept in y, the displayed row.
        const int32_t stored = qx::storedRow(bitmap, y);
        // Carries the capacity in and the number of values out, so it must be reset for each row.
        uint32_t count = spanCapacity;
        if (Zo_GetRegionRowSpans(bitmap, stored, spans.get<int32_t>(), &count) == RC_SUCCESS && count != 0) {
            uint8_t *l = luma.get();
            rows.read(bitmap, stored, l);
            const int32_t *v = spans.get<int32_t>();
            // Values pair up as start and exclusive end: {2, 5, 9, 10} tests x = 2, 3, 4 and 9.
            for (uint32_t i = 0; i + 1 < count; i += 2) {
                for (int32_t x = v[i]; x < v[i + 1]; ++x) {
                    const int32_t d = l[x] - background;
                    // A difference equal to the tolerance is still background: with background 250
                    // and tolerance 10, 240 is background and 239 is content.
                    if (d > tolerance || -d > tolerance) {
                        found.left = std::min(found.left, x);
                        found.right = std::max(found.right, x + 1);
                        found.top = std::min(found.top, y);
                        found.bottom = y + 1;
                    }
                }
            }
        }
        // Rows without spans step too, since begin counted Height rows; a refusal returns with
        // *bounds unwritten.
        r = progress.step();
        if (r != RC_SUCCESS) return r;
    }
    *bounds = found.right == 0 ? ZoRect{0, 0, 0, 0} : found;
    return RC_SUCCESS;
}
