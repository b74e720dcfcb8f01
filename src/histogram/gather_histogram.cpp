// Histogram gathering: one channel of the stored pixels inside the region,
// read in place row by row from the aligned left edge of the region's bounding
// rectangle (whole rows stored end to end: many rows as one span). O(pixels in the rectangle); the hot loop is the counter's add per
// span, into sub-histograms (or a pair table) folded into the counters at the
// end or when a report is refused.
//
// Palette indices at or above ColorCount have no entry: they count as black,
// which is 0 on every channel (the entry-value table is zero beyond
// ColorCount). A bounding rectangle with no rows leaves every counter zero and
// reports fromPercent, then toPercent.
#include "histogram/gather_histogram.h"

#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "histogram/histogram_kernels.h"
#include "histogram/rect_region.h"
#include "guards/kernel_block.h"

namespace qx {
namespace {

// Clamps a span to the row buffer's pixels; false when nothing is left.
bool clampSpan(int32_t &s, int32_t &e, int32_t width) {
    if (s < 0) s = 0;
    if (e > width) e = width;
    return s < e;
}

// Pixels counted as one span when rows stored end to end are taken together.
constexpr int64_t kRunPixels = 65536;

// The end of a run of rows from y, at most `limit`, inside which no report
// falls: a refused report then leaves the counters holding exactly the rows
// reported. The copy's steps never report.
int32_t runEnd(const ProgressStepper &progress, int32_t y, int32_t limit) {
    ProgressStepper probe = progress;
    int32_t end = y + 1;
    while (end < limit && !probe.willReport()) {
        probe.step();
        ++end;
    }
    return end;
}

}  // namespace

int GatherHistogram(BitmapDescriptor *caller, uint32_t *counts, uint32_t channel,
                    uint32_t fromPercent, uint32_t toPercent) {
    const uint8_t *bitCount = Zo_GetBitCountTable();
    if (testBitmap(caller) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (counts == nullptr) return RC_BAD_PARAMETER;
    if (channel > 3) return RC_BAD_PARAMETER;
    // Everything from here on reads the descriptor as it is now, under the
    // lock: bounds, span room and spans all come from one region.
    HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;

    uint8_t entries[1024];
    uint32_t entryCount = 0;
    if (isPaletteBased(bitmap)) {
        if (bitmap->Palette == 0) return RC_BAD_BITMAP;
        entryCount = bitmap->ColorCount;
        if (entryCount > 256 ||
            Zo_ReadPaletteColors(bitmap->Palette, 0, entryCount, entries) != entryCount) {
            return RC_BAD_BITMAP;
        }
    }
    HistogramPlan plan;
    makeHistogramPlan(plan, bitmap->BitsPerPixel, bitmap->ColorOrder, channel, entries,
                      entryCount, bitCount);

    ZoRect bounds{};
    Zo_GetRegionBounds(bitmap, nullptr, &bounds);
    const int32_t left = alignLeft(bounds.left, bitmap->BitsPerPixel);
    const int32_t width = bounds.right - left;

    uint32_t maxValues = 0;
    Zo_GetRegionMaxSpanValues(bitmap, &maxValues);
    size_t spanBytes = 0;
    if (!mulSize(maxValues, sizeof(int32_t), spanBytes)) return RC_NO_MEMORY;
    KernelBlock spanBlock = KernelBlock::block(spanBytes);
    if (!spanBlock) return RC_NO_MEMORY;
    int32_t *spans = spanBlock.get<int32_t>();
    // Rows are counted where they are stored (BytesPerLine apart), from the
    // byte holding `left`.
    const size_t offset = static_cast<size_t>(left) * static_cast<size_t>(bitmap->BitsPerPixel) / 8;
    const auto line = static_cast<size_t>(bitmap->BytesPerLine);
    const int64_t height = int64_t(bounds.bottom) - bounds.top;
    // Without a region, or with a rectangle, every row is one span, known
    // here once for all rows. Whole rows stored end to end (no padding) are
    // counted in runs as one long span: a narrow row would otherwise cost a
    // call and a step of its own.
    const bool whole = regionIsItsBounds(bitmap, bounds);
    const bool endToEnd = whole && bounds.left == 0 && width > 0 &&
                          uint64_t(width) * uint64_t(bitmap->BitsPerPixel) == uint64_t(line) * 8;
    const int32_t runRows = endToEnd ? static_cast<int32_t>(std::max<int64_t>(1, kRunPixels / width)) : 1;
    // Large rectangles are counted by pairs of pixels (histogram_kernels.h).
    KernelBlock pairBlock;
    if (histogramPairsPay(plan, int64_t(width) * runRows, (height + runRows - 1) / runRows)) {
        pairBlock = KernelBlock::array(HistogramCounter::kPairEntries, sizeof(uint32_t), ZO_MEMORY_ZEROED);
        if (!pairBlock) return RC_NO_MEMORY;
    }
    std::memset(counts, 0, 256 * sizeof(uint32_t));

    ProgressStepper progress;
    int r = progress.begin(static_cast<int32_t>(fromPercent), static_cast<int32_t>(toPercent),
                           static_cast<uint32_t>(bounds.bottom - bounds.top));
    if (r != RC_SUCCESS) return r;

    // The sub-histograms are folded into the counters at the end, or when a
    // report is refused, so that the counters then hold every row so far.
    HistogramCounter counter(plan, pairBlock.get<uint32_t>());
    const uint8_t *first = Zo_GetBitmapRowAddress(bitmap, 0);
    if (first == nullptr) return RC_BAD_BITMAP;
    const int32_t wholeRow[2] = {bounds.left, bounds.right};
    for (int32_t y = bounds.top; y < bounds.bottom;) {
        const uint8_t *row = first + static_cast<size_t>(y) * line + offset;
        const int32_t end = runRows > 1 ? runEnd(progress, y, std::min(bounds.bottom, y + runRows)) : y + 1;
        if (end - y > 1) {
            counter.add(row, 0, (end - y) * width);
        } else {
            uint32_t count = 0;
            const int32_t *rowSpans = rowSpansOf(bitmap, y, whole, wholeRow, spans, maxValues, count);
            for (uint32_t k = 0; k + 1 < count; k += 2) {
                int32_t s = rowSpans[k] - left;
                int32_t e = rowSpans[k + 1] - left;
                if (clampSpan(s, e, width)) counter.add(row, s, e);
            }
        }
        for (; y < end; ++y) {
            r = progress.step();
            if (r != RC_SUCCESS) {
                counter.foldInto(counts);
                return r;
            }
        }
    }
    counter.foldInto(counts);
    return RC_SUCCESS;
}

}  // namespace qx
