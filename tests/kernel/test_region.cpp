// Regions: rectangles and masks given as displayed in both row directions,
// answered in stored rows (bounds, spans, area, largest row), empty regions,
// replacement and release, handles that are not this bitmap's, and
// allocation failures.
#include <gtest/gtest.h>

#include <vector>

#include "qxtest.h"

namespace {

using Spans = std::vector<int32_t>;

// Asks for the largest row first and sizes the buffer by it. The two extra slots give the call a
// real buffer even when the maximum is 0. The count starts at 12345, so a call that leaves it
// unset is noticed. The result is a flat list of left, right pairs with right exclusive, cut to
// the count returned.
Spans rowSpans(const BitmapDescriptor *d, int32_t row) {
    uint32_t max = 0;
    Zo_GetRegionMaxSpanValues(d, &max);
    Spans s(max + 2, -99);
    uint32_t n = 12345;
    EXPECT_EQ(Zo_GetRegionRowSpans(d, row, s.data(), &n), RC_SUCCESS);
    EXPECT_LE(n, max);
    s.resize(n);
    return s;
}

// Starts from -1 on all sides, which no expected result uses, so an output left unwritten cannot
// pass for an answer.
ZoRect bounds(const BitmapDescriptor *d) {
    ZoRect r{-1, -1, -1, -1};
    EXPECT_EQ(Zo_GetRegionBounds(d, nullptr, &r), RC_SUCCESS);
    return r;
}

uint64_t area(const BitmapDescriptor *d) {
    uint64_t a = 12345;
    EXPECT_EQ(Zo_GetRegionArea(d, &a), RC_SUCCESS);
    return a;
}

// The tests use this inside EXPECT_TRUE, which prints no rectangles when it fails; the rectangle
// test therefore streams the edges itself.
bool operator==(const ZoRect &a, const ZoRect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(KernelRegion, WithoutRegionEverythingIsTheWholeBitmap) {
    qxtest::Bitmap b(7, 5, 8);
    EXPECT_TRUE(bounds(b.desc()) == (ZoRect{0, 0, 7, 5}));
    uint32_t max = 0;
    EXPECT_EQ(Zo_GetRegionMaxSpanValues(b.desc(), &max), RC_SUCCESS);
    // The maximum counts values, not spans: one span over the whole row is two values.
    EXPECT_EQ(max, 2u);
    EXPECT_EQ(rowSpans(b.desc(), 4), (Spans{0, 7}));
    // Rows outside the bitmap are no error here. rowSpans expects RC_SUCCESS, and the list is
    // merely empty.
    EXPECT_EQ(rowSpans(b.desc(), 5), Spans{});
    EXPECT_EQ(rowSpans(b.desc(), -1), Spans{});
    EXPECT_EQ(area(b.desc()), 35u);
}

TEST(KernelRegion, RectangleIsClippedAndMappedToStoredRows) {
    // The rectangle is given as displayed, while the stored one is what the queries must answer.
    // With bottom-up rows, top and bottom become 6 - bottom and 6 - top, so rows 1..3 turn into
    // 3..5. Clipping comes into it as well: -2..2 is cut to 0..2 and lands on 4..6, 10 columns by
    // 2 rows, area 20. Rectangles that are empty, reversed or wholly outside give all zeros.
    struct Case {
        ZoRect rect;
        int32_t direction;
        ZoRect stored;
        uint64_t area;
    };
    // Bitmap 10 x 6.
    const Case cases[] = {
        {{2, 1, 5, 3}, 0, {2, 1, 5, 3}, 6},
        {{2, 1, 5, 3}, ZO_ROWS_BOTTOM_UP, {2, 3, 5, 5}, 6},
        {{-4, -2, 30, 2}, 0, {0, 0, 10, 2}, 20},
        {{-4, -2, 30, 2}, ZO_ROWS_BOTTOM_UP, {0, 4, 10, 6}, 20},
        {{0, 0, 10, 6}, ZO_ROWS_BOTTOM_UP, {0, 0, 10, 6}, 60},
        {{3, 3, 3, 5}, 0, {0, 0, 0, 0}, 0},
        {{5, 2, 1, 4}, 0, {0, 0, 0, 0}, 0},
        {{10, 0, 12, 6}, 0, {0, 0, 0, 0}, 0},
        {{0, 6, 10, 9}, ZO_ROWS_BOTTOM_UP, {0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        qxtest::Bitmap b(10, 6, 24, 1, {}, c.direction);
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &c.rect), RC_SUCCESS);
        // An empty rectangle must still give a region handle, because a zero field would mean the
        // whole bitmap.
        ASSERT_NE(b.desc()->Region, 0u);
        EXPECT_EQ(Zo_CheckBitmap(b.desc()), RC_SUCCESS);
        const ZoRect got = bounds(b.desc());
        EXPECT_TRUE(got == c.stored) << c.rect.left << "," << c.rect.top << " dir " << c.direction
                                     << " -> " << got.left << "," << got.top << "," << got.right
                                     << "," << got.bottom;
        EXPECT_EQ(area(b.desc()), c.area);
        uint32_t max = 99;
        Zo_GetRegionMaxSpanValues(b.desc(), &max);
        // A rectangle has one span in each row it covers, hence two values, or none at all when it
        // is empty.
        EXPECT_EQ(max, c.area ? 2u : 0u);
        for (int32_t y = 0; y < 6; ++y) {
            const bool inside = y >= c.stored.top && y < c.stored.bottom;
            // Every stored row is compared, so a rectangle with the right bounds on the wrong rows
            // is caught too.
            const Spans want = inside ? Spans{c.stored.left, c.stored.right} : Spans{};
            EXPECT_EQ(rowSpans(b.desc(), y), want) << y;
        }
    }
}

TEST(KernelRegion, MaskRowsFromTheTopAsDisplayed) {
    // 9 x 4 mask, stride 11 (the bytes past the width are ignored).
    const char *rows[4] = {"..##..#.#XX", ".........XX", "#########XX", "#.#.#.#..XX"};
    std::vector<uint8_t> mask;
    for (const char *r : rows) {
        // Inside bytes get the values 1 to 11, so any non-zero byte has to count as inside, not
        // just 1 or 255. The X bytes are non-zero as well and would add columns 9 and 10 if the
        // padding were read.
        for (int i = 0; i < 11; ++i) mask.push_back(r[i] == '.' ? 0 : static_cast<uint8_t>(1 + i));
    }
    // Listed in display order. Row 0 has columns 2 and 3, then 6, then 8, which makes the pairs
    // 2,4 then 6,7 then 8,9.
    const Spans shown[4] = {{2, 4, 6, 7, 8, 9}, {}, {0, 9}, {0, 1, 2, 3, 4, 5, 6, 7}};
    for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
        qxtest::Bitmap b(9, 4, 4, 1, qxtest::grayRampEntries(4), direction);
        ASSERT_EQ(Zo_SetBitmapRegionMask(b.desc(), mask.data(), 11), RC_SUCCESS);
        for (int32_t y = 0; y < 4; ++y) {
            // storedRow turns the display row into the stored one, so the same table serves both
            // directions.
            EXPECT_EQ(rowSpans(b.desc(), b.storedRow(y)), shown[y]) << y << " dir " << direction;
        }
        uint32_t max = 0;
        Zo_GetRegionMaxSpanValues(b.desc(), &max);
        // Row 3 has four single-pixel spans, eight values, which is more than the six of row 0.
        EXPECT_EQ(max, 8u);
        EXPECT_EQ(area(b.desc()), 4u + 9u + 4u);
        EXPECT_TRUE(bounds(b.desc()) == (ZoRect{0, 0, 9, 4}));
    }
    // A mask whose inside is rows 1..2 of 4, columns 3..5, is bounded in stored rows.
    std::vector<uint8_t> box(9 * 4, 0);
    for (int y = 1; y <= 2; ++y) {
        for (int x = 3; x < 6; ++x) box[y * 9 + x] = 0xFF;
    }
    qxtest::Bitmap up(9, 4, 8, 1, {}, ZO_ROWS_BOTTOM_UP);
    // Taking away column 3 of display row 2 and adding column 8 of row 3 makes the rows differ
    // from one another, so that a wrong row order cannot go unnoticed.
    std::vector<uint8_t> lower(box);
    lower[2 * 9 + 3] = 0;
    lower[3 * 9 + 8] = 1;  // display row 3 = stored row 0
    ASSERT_EQ(Zo_SetBitmapRegionMask(up.desc(), lower.data(), 9), RC_SUCCESS);
    // Display rows 1, 2 and 3 are stored rows 2, 1 and 0. The bounds join columns 3..6 with the
    // lone column 8, giving 3..9 over stored rows 0..3; stored row 3 is display row 0 and stays
    // empty.
    EXPECT_TRUE(bounds(up.desc()) == (ZoRect{3, 0, 9, 3}));
    EXPECT_EQ(rowSpans(up.desc(), 0), (Spans{8, 9}));
    EXPECT_EQ(rowSpans(up.desc(), 1), (Spans{4, 6}));
    EXPECT_EQ(rowSpans(up.desc(), 2), (Spans{3, 6}));
    EXPECT_EQ(rowSpans(up.desc(), 3), Spans{});
}

TEST(KernelRegion, EmptyMaskIsAnEmptyRegion) {
    qxtest::Bitmap b(5, 3, 8);
    const std::vector<uint8_t> mask(15, 0);
    ASSERT_EQ(Zo_SetBitmapRegionMask(b.desc(), mask.data(), 5), RC_SUCCESS);
    EXPECT_TRUE(bounds(b.desc()) == (ZoRect{0, 0, 0, 0}));
    EXPECT_EQ(area(b.desc()), 0u);
    uint32_t max = 9;
    Zo_GetRegionMaxSpanValues(b.desc(), &max);
    EXPECT_EQ(max, 0u);
    uint32_t n = 9;
    // With no spans to deliver, a null span buffer is accepted, and the count must still be
    // written.
    EXPECT_EQ(Zo_GetRegionRowSpans(b.desc(), 1, nullptr, &n), RC_SUCCESS);
    EXPECT_EQ(n, 0u);
}

TEST(KernelRegion, ReplacingAndFreeingReleaseTheOldRegion) {
    const qxtest::ResourceCheck check;
    {
        qxtest::Bitmap b(8, 8, 8);
        // Counted after the bitmap exists, so the differences below come from regions alone.
        const int64_t objects = Zo_GetLiveObjectCount();
        const ZoRect first{0, 0, 4, 4}, second{4, 4, 8, 8};
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &first), RC_SUCCESS);
        const ZoHandle old = b.desc()->Region;
        // The second region must take the place of the first: the handle changes, yet the live
        // count stays at one above the start rather than two.
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &second), RC_SUCCESS);
        EXPECT_NE(b.desc()->Region, old);
        EXPECT_EQ(Zo_GetLiveObjectCount(), objects + 1);
        // A copy of the descriptor that still names the replaced region must fail the bitmap
        // check, although its other fields are valid.
        BitmapDescriptor withOld = *b.desc();
        withOld.Region = old;
        EXPECT_EQ(Zo_CheckBitmap(&withOld), RC_BAD_BITMAP);
        EXPECT_EQ(Zo_FreeBitmapRegion(b.desc()), RC_SUCCESS);
        EXPECT_EQ(b.desc()->Region, 0u);
        EXPECT_EQ(Zo_GetLiveObjectCount(), objects);
        // Without a region the area is the full 8 x 8 again, and freeing once more with nothing
        // set also succeeds.
        EXPECT_EQ(area(b.desc()), 64u);
        EXPECT_EQ(Zo_FreeBitmapRegion(b.desc()), RC_SUCCESS);
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &first), RC_SUCCESS);
        // Discarding the bitmap releases its region.
    }
    // The inner block has ended, so the bitmap and the region it still held are gone before the
    // check looks.
    EXPECT_TRUE(check.ok());
}

TEST(KernelRegion, RegionFieldZeroMeansWholeEvenWhenOneExists) {
    qxtest::Bitmap b(6, 6, 8);
    const ZoRect r{1, 1, 2, 2};
    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &r), RC_SUCCESS);
    const ZoHandle saved = b.desc()->Region;
    // Only the descriptor's field changes here; the region object lives on, which is why putting
    // the handle back brings the area of 1 back.
    b.desc()->Region = 0;
    EXPECT_EQ(area(b.desc()), 36u);
    b.desc()->Region = saved;
    EXPECT_EQ(area(b.desc()), 1u);
}

TEST(KernelRegion, ForeignStaleOrForgedRegionsAreEmpty) {
    qxtest::Bitmap a(6, 6, 8), b(6, 6, 8);
    const ZoRect r{0, 0, 6, 6};
    ASSERT_EQ(Zo_SetBitmapRegionRect(a.desc(), &r), RC_SUCCESS);
    const ZoRect small{0, 0, 1, 1};
    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &small), RC_SUCCESS);
    const ZoHandle stale = b.desc()->Region;
    Zo_FreeBitmapRegion(b.desc());
    // In turn: a live region of another bitmap, a region already freed, a number not handed out
    // here, and a handle of b that names its storage. Each must act as an empty region and not as
    // the whole bitmap; either the whole bitmap or a's region would give 36 instead of 0.
    for (ZoHandle h : {a.desc()->Region, stale, ZoHandle{0xFFFFFF00u}, b.desc()->KernelStorage}) {
        BitmapDescriptor d = *b.desc();
        d.Region = h;
        EXPECT_EQ(area(&d), 0u) << h;
        EXPECT_TRUE(bounds(&d) == (ZoRect{0, 0, 0, 0}));
        uint32_t max = 9;
        Zo_GetRegionMaxSpanValues(&d, &max);
        EXPECT_EQ(max, 0u);
        EXPECT_EQ(rowSpans(&d, 2), Spans{});
        // Freeing through it leaves the other bitmap's region alone.
        EXPECT_EQ(Zo_FreeBitmapRegion(&d), RC_SUCCESS);
    }
    // Four frees went through copies that did not own a's region, so it must still cover all 36
    // pixels.
    EXPECT_EQ(area(a.desc()), 36u);
}

TEST(KernelRegion, RefusedArguments) {
    qxtest::Bitmap b(4, 4, 8);
    const ZoRect r{0, 0, 2, 2};
    const std::vector<uint8_t> mask(16, 1);
    // Works on a copy so that b itself stays valid for the argument checks after the loop.
    BitmapDescriptor unallocated = *b.desc();
    unallocated.Flags = 0;
    for (BitmapDescriptor *d : {static_cast<BitmapDescriptor *>(nullptr), &unallocated}) {
        EXPECT_EQ(Zo_SetBitmapRegionRect(d, &r), RC_BAD_BITMAP);
        EXPECT_EQ(Zo_SetBitmapRegionMask(d, mask.data(), 4), RC_BAD_BITMAP);
        EXPECT_EQ(Zo_FreeBitmapRegion(d), RC_BAD_BITMAP);
        // Each output starts non-zero, since a refused query must still clear it. Callers then
        // read an empty answer even if they ignore the status.
        ZoRect out{1, 1, 1, 1};
        EXPECT_EQ(Zo_GetRegionBounds(d, nullptr, &out), RC_BAD_BITMAP);
        EXPECT_TRUE(out == (ZoRect{0, 0, 0, 0}));
        uint32_t n = 7;
        EXPECT_EQ(Zo_GetRegionMaxSpanValues(d, &n), RC_BAD_BITMAP);
        EXPECT_EQ(n, 0u);
        n = 7;
        int32_t spans[2];
        EXPECT_EQ(Zo_GetRegionRowSpans(d, 0, spans, &n), RC_BAD_BITMAP);
        EXPECT_EQ(n, 0u);
        uint64_t a = 7;
        EXPECT_EQ(Zo_GetRegionArea(d, &a), RC_BAD_BITMAP);
        EXPECT_EQ(a, 0u);
    }
    EXPECT_EQ(Zo_SetBitmapRegionRect(b.desc(), nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_SetBitmapRegionMask(b.desc(), nullptr, 4), RC_BAD_PARAMETER);
    // A stride of 3 is shorter than the width of 4, so the rows would overlap.
    EXPECT_EQ(Zo_SetBitmapRegionMask(b.desc(), mask.data(), 3), RC_BAD_PARAMETER);
    // None of the refused calls may leave a region behind on a bitmap that had none.
    EXPECT_EQ(b.desc()->Region, 0u);
    // Any non-null second argument is refused, whatever it points to; the other tests pass null.
    int transform = 0;
    ZoRect out;
    EXPECT_EQ(Zo_GetRegionBounds(b.desc(), &transform, &out), RC_BAD_PARAMETER);
}

TEST(KernelRegion, AllocationFailureKeepsTheEarlierRegion) {
    qxtest::Bitmap b(8, 8, 8);
    const ZoRect first{0, 0, 2, 2}, second{0, 0, 8, 8};
    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &first), RC_SUCCESS);
    // Created after the first region is set, so that region is already live when the check begins.
    const qxtest::ResourceCheck check;
    const std::vector<uint8_t> mask(64, 1);
    for (int useMask = 0; useMask < 2; ++useMask) {
        // The last callback looks at the state after a failure: nothing leaked, and the area still
        // the 2 x 2 of the first region. The expected result of 1 ties the test to one failing
        // allocation per call, so a setter that allocates more often needs a new number here.
        const int failures = qxtest::sweepAllocationFailures(
            [] {},
            [&] {
                return useMask ? Zo_SetBitmapRegionMask(b.desc(), mask.data(), 8)
                               : Zo_SetBitmapRegionRect(b.desc(), &second);
            },
            [&](int) {
                EXPECT_TRUE(check.ok());
                EXPECT_EQ(area(b.desc()), 4u);
            });
        EXPECT_EQ(failures, 1);
        // The sweep ends with a call that succeeds, so the new region of 8 x 8 is in place now.
        EXPECT_EQ(area(b.desc()), 64u);
        // Puts the small region back, so that the mask pass starts from the same area of 4, and
        // the final check again finds one region.
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &first), RC_SUCCESS);
    }
    EXPECT_TRUE(check.ok());
}

}  // namespace
