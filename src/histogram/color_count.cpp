// Zo_GetBitmapColorCount: the number of distinct colours among the stored
// pixels inside the region, one bit per possible colour key, stopping as soon
// as every possible key has been seen. O(pixels in the bounding rectangle);
// the hot loop is markSpan per span, on the rows where they are stored.
//
// Palette entries of equal colour count as one colour. A palette index at or
// above ColorCount reads as black: it shares the key of the first black entry,
// or one extra key when no entry is black. A palette-based bitmap whose
// palette is missing or cannot be read in full is refused with RC_BAD_BITMAP.
// A bounding rectangle with no rows reports 0 colours after progress 0, 100.
#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "histogram/color_count_kernels.h"
#include "histogram/rect_region.h"
#include "guards/kernel_block.h"
#include "qximg.h"

extern "C" QXIMG_API int Zo_GetBitmapColorCount(BitmapDescriptor *caller, uint32_t *count) {
    using namespace qx;
    OperationScope scope;
    if (testBitmap(caller) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (count == nullptr) return RC_BAD_PARAMETER;
    HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    const int32_t bits = bitmap->BitsPerPixel;

    KernelBlock seenBlock(colorSetBytes(bits), ZO_MEMORY_ZEROED);
    if (!seenBlock) return RC_NO_MEMORY;
    uint32_t maxValues = 0;
    Zo_GetRegionMaxSpanValues(bitmap, &maxValues);
    size_t spanBytes = 0;
    if (!mulSize(maxValues, sizeof(int32_t), spanBytes)) return RC_NO_MEMORY;
    KernelBlock spanBlock = KernelBlock::block(spanBytes);
    if (!spanBlock) return RC_NO_MEMORY;
    uint8_t *seen = seenBlock.get();
    int32_t *spans = spanBlock.get<int32_t>();

    uint8_t entries[1024];
    uint32_t entryCount = 0;
    if (bits >= 1 && bits <= 8) {
        entryCount = bitmap->ColorCount;
        if (bitmap->Palette == 0 || entryCount > 256 ||
            Zo_ReadBitmapColors(bitmap, 0, entryCount, entries) != entryCount) {
            return RC_BAD_BITMAP;
        }
    }
    ColorKeyPlan plan;
    makeColorKeyPlan(plan, bits, entries, entryCount);

    ZoRect bounds{};
    Zo_GetRegionBounds(bitmap, nullptr, &bounds);

    ProgressStepper progress;
    int r = progress.begin(0, 100, static_cast<uint32_t>(bounds.bottom - bounds.top));
    if (r != RC_SUCCESS) return r;

    // Rows are marked where they are stored (BytesPerLine apart); without a
    // region, or with a rectangle, every row is one span, known here once.
    const uint8_t *first = Zo_GetBitmapRowAddress(bitmap, 0);
    if (first == nullptr) return RC_BAD_BITMAP;
    const auto line = static_cast<size_t>(bitmap->BytesPerLine);
    const bool whole = regionIsItsBounds(bitmap, bounds);
    const int32_t wholeRow[2] = {bounds.left, bounds.right};
    uint32_t found = 0;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        const uint8_t *row = first + static_cast<size_t>(y) * line;
        uint32_t values = 0;
        const int32_t *rowSpans = rowSpansOf(bitmap, y, whole, wholeRow, spans, maxValues, values);
        for (uint32_t k = 0; k + 1 < values; k += 2) {
            const int32_t s = rowSpans[k] < 0 ? 0 : rowSpans[k];
            const int32_t e = rowSpans[k + 1] > bitmap->Width ? bitmap->Width : rowSpans[k + 1];
            found += markSpan(plan, row, s, e, seen);
        }
        if (found >= plan.Limit) {
            // Every possible colour has been seen: the rest cannot add one.
            r = reportProgress(100);
            if (r != RC_SUCCESS) return r;
            *count = found;
            return RC_SUCCESS;
        }
        r = progress.step();
        if (r != RC_SUCCESS) return r;
    }
    *count = found;
    return RC_SUCCESS;
}
