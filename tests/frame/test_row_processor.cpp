// The row processor: working forms by depth and gray kind, span handling and
// aligned left edges, region clipping with and without own spans, colour
// matching on palette bitmaps, progress and refusals, and release on every
// path including each allocation failing in turn.
#include <gtest/gtest.h>

#include <functional>

#include "frame/row_processor.h"
#include "guards/kernel_block.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;
using qxtest::Rgb;

// The row loop of an operation: read every row of the bounds with its spans,
// apply f to each working pixel inside them, write it back.
int runLoop(BitmapDescriptor *bitmap, uint32_t flags,
            const std::function<void(uint8_t *, int)> &f, bool ownSpans = false) {
    // The scope closes the processor on each early return below. Order matters: open first, then
    // the buffers, whose size depends on the opened processor, then begin, and only then the rows.
    qx::RowProcessorScope p;
    int r = p.open(bitmap, flags);
    if (r != RC_SUCCESS) return r;
    // adopt takes over the raw allocation, so if just one of the two fails, the other is still
    // released by the return below.
    qx::KernelBlock row = qx::KernelBlock::adopt(RowProcessorAllocRow(p.get()));
    qx::KernelBlock spans = qx::KernelBlock::adopt(RowProcessorAllocSpans(p.get()));
    if (!row || !spans) return RC_NO_MEMORY;
    r = RowProcessorBegin(p.get());
    if (r != RC_SUCCESS) return r;
    const int b = RowProcessorBytesPerPixel(p.get());
    ZoRect bounds;
    RowProcessorGetBounds(p.get(), &bounds);
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t n = 0;
        int32_t *s = spans.get<int32_t>();
        RowProcessorReadRow(p.get(), row.get(), y, s, &n);
        // `n` counts numbers, not pairs: one span gives n = 2. Each pair is a start and an
        // exclusive end, in pixels from the left edge of the working row, not of the bitmap.
        for (uint32_t k = 0; k + 1 < n; k += 2)
            for (int32_t x = s[k]; x < s[k + 1]; ++x) f(row.get() + x * b, b);
        // With null spans the processor has to work out from the region what may be stored,
        // instead of relying on the list it gave out when reading.
        r = ownSpans ? RowProcessorWriteRow(p.get(), row.get(), y, nullptr, 0)
                     : RowProcessorWriteRow(p.get(), row.get(), y, s, n);
        // This also carries a refusal from the progress callback. By then the row has been stored,
        // so stopping here does not undo it.
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

void invert(uint8_t *px, int b) {
    for (int c = 0; c < b; ++c) px[c] = static_cast<uint8_t>(255 - px[c]);
}

// The same gray bitmap is opened twice: plain, with one byte per pixel, and for colour work, where
// the gray value is repeated in three bytes. Row 1 holds 1, 11, 21, 31, 41.
TEST(RowProcessor, GrayKindOneWorksOnStoredBytesOrOnColour) {
    Bitmap bitmap(5, 2, 0);
    bitmap.fillWith([](int32_t x, int32_t y) { return static_cast<uint32_t>(10 * x + y); });
    struct Case {
        uint32_t flags;
        int bytesPerPixel;
    } cases[] = {{0, 1}, {qx::RowColourWork, 3}};
    for (const Case &c : cases) {
        qx::RowProcessorScope p;
        ASSERT_EQ(p.open(bitmap.desc(), c.flags), RC_SUCCESS);
        EXPECT_EQ(RowProcessorBytesPerPixel(p.get()), c.bytesPerPixel);
        EXPECT_EQ(p->MatchColors, 0);
        EXPECT_EQ(p->StoredBits, 0);
        std::vector<uint8_t> row(RowProcessorRowBytes(p.get()));
        // Null for the spans and their count is allowed when the caller wants the pixels only.
        RowProcessorReadRow(p.get(), row.data(), 1, nullptr, nullptr);
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < c.bytesPerPixel; ++k) EXPECT_EQ(row[x * c.bytesPerPixel + k], 10 * x + 1);
    }
}

// The stored bytes are 10, 20, 30 in both orders, but their meaning changes: blue is the 10 in BGR
// and the 30 in RGB. Working rows must start with blue either way, so RGB rows are swapped on
// reading and swapped back on writing.
TEST(RowProcessor, ColourWorkingRowsAreBlueGreenRedInEitherOrder) {
    for (int32_t order : {ZO_ORDER_RGB, ZO_ORDER_BGR}) {
        Bitmap bitmap(3, 1, 24, order);
        bitmap.set(0, 0, 10 | 20 << 8 | 30 << 16);
        {
            qx::RowProcessorScope p;
            ASSERT_EQ(p.open(bitmap.desc(), 0), RC_SUCCESS);
            ASSERT_EQ(RowProcessorBytesPerPixel(p.get()), 3);
            std::vector<uint8_t> row(RowProcessorRowBytes(p.get()));
            RowProcessorReadRow(p.get(), row.data(), 0, nullptr, nullptr);
            const uint8_t blue = order == ZO_ORDER_BGR ? 10 : 30;
            EXPECT_EQ(row[0], blue);
            EXPECT_EQ(row[1], 20);
            // Red is whichever of 10 and 30 is not blue, hence 40 minus blue.
            EXPECT_EQ(row[2], 40 - blue);
        }
        // An untouched round trip gives the stored bytes back.
        const auto before = bitmap.allRows();
        EXPECT_EQ(runLoop(bitmap.desc(), 0, [](uint8_t *, int) {}), RC_SUCCESS);
        EXPECT_EQ(bitmap.allRows(), before);
        EXPECT_EQ(runLoop(bitmap.desc(), 0, invert), RC_SUCCESS);
        // Inverting each channel gives 245, 235, 225 in the stored positions for both orders, so a
        // swap missing in one direction would show here.
        EXPECT_EQ(bitmap.get(0, 0), 245u | 235u << 8 | 225u << 16);
    }
}

TEST(RowProcessor, PaletteColoursAreMatchedBackAndThePaletteKept) {
    // The match is close on purpose for this palette: from (0, 255, 255) the squared distance to
    // (250, 250, 250) is 62500 + 25 + 25 = 62550, and to blue it is 65025. A changed distance
    // formula could pick index 2 instead.
    const auto entries = qxtest::paletteEntries({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {250, 250, 250}});
    Bitmap bitmap(4, 3, 8, ZO_ORDER_BGR, entries);
    bitmap.fill(1);  // red everywhere
    const ZoRect rect{1, 1, 3, 2};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &rect), RC_SUCCESS);
    // Inside the region red becomes (0, 255, 255): nearest is white (index 3).
    EXPECT_EQ(runLoop(bitmap.desc(), 0, invert), RC_SUCCESS);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(bitmap.get(x, y), (y == 1 && (x == 1 || x == 2)) ? 3u : 1u) << x << "," << y;
    // Colours are matched to existing entries, so writing must not alter the palette.
    EXPECT_EQ(bitmap.paletteBytes(), entries);
}

TEST(RowProcessor, PackedRowsStartAtTheAlignedLeftEdge) {
    Bitmap bitmap(40, 2, 1, ZO_ORDER_BGR, qxtest::grayRampEntries(1));
    const ZoRect rect{13, 0, 30, 2};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &rect), RC_SUCCESS);
    qx::RowProcessorScope p;
    ASSERT_EQ(p.open(bitmap.desc(), 0), RC_SUCCESS);
    // At one bit per pixel the left edge 13 drops to the byte boundary at 8. The width is then 30
    // - 8 = 22 pixels, which takes 3 bytes.
    EXPECT_EQ(p->AlignedLeft, 8);
    EXPECT_EQ(p->AreaWidth, 22);
    EXPECT_EQ(p->AreaBytes, 3u);
    qx::KernelBlock row = qx::KernelBlock::adopt(RowProcessorAllocRow(p.get()));
    qx::KernelBlock spans = qx::KernelBlock::adopt(RowProcessorAllocSpans(p.get()));
    uint32_t n = 0;
    RowProcessorReadRow(p.get(), row.get(), 0, spans.get<int32_t>(), &n);
    ASSERT_EQ(n, 2u);
    // Spans count from the aligned edge: column 13 is pixel 13 - 8 = 5, and the exclusive end 30
    // is pixel 22.
    EXPECT_EQ(spans.get<int32_t>()[0], 5);
    EXPECT_EQ(spans.get<int32_t>()[1], 22);
    // Whiten every working pixel; only columns 13..29 may change.
    for (int x = 0; x < 22; ++x) row.get()[x] = 255;
    // Pixels 0 to 4 are white in the buffer too, but lie outside the span. Columns 8 to 12 share a
    // stored byte with column 13, so the write has to merge bits and not replace the byte.
    EXPECT_EQ(RowProcessorWriteRow(p.get(), row.get(), 0, spans.get<int32_t>(), n), RC_SUCCESS);
    p.close();
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(bitmap.get(x, 0), (x >= 13 && x < 30) ? 1u : 0u) << x;
}

// The region covers only rows 4 and 5, yet all ten rows are visited.
TEST(RowProcessor, WholeBitmapFlagVisitsEveryRowAndStoresOnlyInsideTheRegion) {
    Bitmap bitmap(6, 10, 24);
    bitmap.fill(0x102030);
    const ZoRect rect{2, 4, 5, 6};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &rect), RC_SUCCESS);
    qxtest::ProgressLog log;
    EXPECT_EQ(runLoop(bitmap.desc(), qx::RowWholeBitmap, invert, /*ownSpans=*/true), RC_SUCCESS);
    // Eleven calls, one from begin and one for each row at 10 percent, show that progress follows
    // the bitmap's height and not the region's two rows.
    EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 4 && y < 6;
            EXPECT_EQ(bitmap.get(x, y), inside ? 0xefdfcfu : 0x102030u) << x << "," << y;
        }
}

// Eight rows move the percentage by 12 or 13 each, so each row makes a call. The row is stored
// before its progress is reported, which is why the fifth row, y = 4, is changed although its
// report is refused.
TEST(RowProcessor, RefusalAtTheFifthRowLeavesFiveRowsChanged) {
    Bitmap bitmap(3, 8, 0);
    qxtest::ProgressLog log(6, -5);  // begin, then rows 1..5
    EXPECT_EQ(runLoop(bitmap.desc(), 0, invert), -5);
    for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(bitmap.get(0, y), y < 5 ? 255u : 0u) << y;
    // The early return in the row loop must still give back the lock on the bitmap.
    EXPECT_EQ(Zo_GetBitmapLockCount(bitmap.desc()), 0);
}

TEST(RowProcessor, RefusalAtBeginChangesNothing) {
    Bitmap bitmap(3, 4, 24);
    qxtest::ProgressLog log(1, 0);
    // The callback's 0 comes back as the result, and the loop returns before a row is read.
    EXPECT_EQ(runLoop(bitmap.desc(), 0, invert), 0);
    EXPECT_EQ(bitmap.allRows(), std::vector<uint8_t>(bitmap.allRows().size(), 0));
}

// The rectangle lies wholly outside the 4 by 4 bitmap. That is not an error: the bounds come out
// empty, the row loop does not run, and begin alone reports 0 and 100.
TEST(RowProcessor, EmptyRegionReportsBothEndsAndWritesNothing) {
    Bitmap bitmap(4, 4, 0);
    const ZoRect rect{10, 10, 20, 20};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &rect), RC_SUCCESS);
    qxtest::ProgressLog log;
    EXPECT_EQ(runLoop(bitmap.desc(), 0, invert), RC_SUCCESS);
    EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(bitmap.get(0, 0), 0u);
}

TEST(RowProcessor, UnusableBitmapsAreRefusedBeforeAnythingIsObtained) {
    Bitmap bitmap(4, 4, 24);
    // Created after the bitmap, so the bitmap's own storage is already in place when the check
    // starts.
    qxtest::ResourceCheck resources;
    qx::RowProcessor *p = nullptr;
    EXPECT_EQ(RowProcessorOpen(nullptr, &p, 0), RC_BAD_BITMAP);
    BitmapDescriptor blank{};
    EXPECT_EQ(RowProcessorOpen(&blank, &p, 0), RC_BAD_BITMAP);
    // Plausible header fields are not enough: the descriptor must be refused without its missing
    // storage being touched.
    blank.Flags = 1;  // forged: no storage behind it
    blank.Width = blank.Height = 4;
    blank.BitsPerPixel = 8;
    EXPECT_EQ(RowProcessorOpen(&blank, &p, 0), RC_BAD_BITMAP);
    bitmap.desc()->BytesPerLine = 4;  // smaller than a row
    EXPECT_EQ(RowProcessorOpen(bitmap.desc(), &p, 0), RC_BAD_BITMAP);
    // Puts back the true row size, 4 pixels of 3 bytes, before the resource check and the end of
    // the bitmap's life.
    bitmap.desc()->BytesPerLine = 12;
    EXPECT_TRUE(resources.ok());
}

TEST(RowProcessor, PaletteBitmapWithoutItsPaletteIsABadBitmap) {
    // At 4 bits the pixels are only indexes, so without a palette there are no colours to work on.
    Bitmap bitmap(4, 4, 4);  // no palette
    qxtest::ResourceCheck resources;
    EXPECT_EQ(runLoop(bitmap.desc(), 0, invert), RC_BAD_BITMAP);
    EXPECT_TRUE(resources.ok({bitmap.desc()}));
}

TEST(RowProcessor, EveryAllocationFailingInTurnReleasesEverything) {
    // The cases mix depth, flags and region so that different sets of buffers are needed. Those
    // with flags also write with null spans, as the call below passes `c.flags != 0`.
    struct Case {
        int32_t bits;
        uint32_t flags;
        bool region;
    } cases[] = {{8, 0, false}, {8, qx::RowWholeBitmap, true}, {4, qx::RowWholeBitmap, true},
                 {0, qx::RowColourWork, true}, {24, qx::RowWholeBitmap, false}, {1, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        // The 8 bit palette holds real colours and the smaller depths use a gray ramp. Depths 0
        // and 24 get an empty list because they need no palette.
        const std::vector<uint8_t> palette =
            c.bits == 8 ? qxtest::paletteEntries({{1, 2, 3}, {200, 10, 10}, {9, 9, 250}})
                        : (c.bits > 0 && c.bits < 8 ? qxtest::grayRampEntries(c.bits, true)
                                                   : std::vector<uint8_t>{});
        Bitmap bitmap(9, 5, c.bits, ZO_ORDER_BGR, palette);
        if (c.region) {
            const ZoRect rect{1, 1, 7, 4};
            Zo_SetBitmapRegionRect(bitmap.desc(), &rect);
        }
        const auto before = bitmap.allRows();
        qxtest::ResourceCheck resources;
        // Repeats the row loop with a different allocation failing each time, and calls the last
        // lambda with the number `k` of that failure.
        const int failures = qxtest::sweepAllocationFailures(
            [] {}, [&] { return runLoop(bitmap.desc(), c.flags, invert, c.flags != 0); },
            [&](int k) {
                EXPECT_TRUE(resources.ok({bitmap.desc()})) << "k = " << k;
                // The rows stay as they were because the memory is obtained before the first row
                // is written. An allocation moved into the row loop could fail halfway and break
                // this.
                EXPECT_EQ(bitmap.allRows(), before) << "k = " << k;
            });
        // The row buffer and the span list account for two failures, so opening the processor has
        // to add at least one more.
        EXPECT_GE(failures, 3);
        // Only resources are compared here, since a run that gets all its memory does invert
        // pixels.
        EXPECT_TRUE(resources.ok({bitmap.desc()}));
    }
}

}  // namespace
