// Zo_BinaryFilterBitmap as a caller sees it: argument tests and their order,
// the predefined elements, offsets, edges, row directions, progress,
// refusals, and every allocation failing in turn.
#include <gtest/gtest.h>

#include <algorithm>

#include "binary_reference.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"

namespace {

using binarytest::Element;

// Checks the filter through its public call alone, on gray, colour and 1-bit bitmaps. Elements go
// in either as a record or as a predefined number turned into a pointer, so both kinds share one
// parameter, and null is a third choice. Most expected values are worked out in the tests
// themselves, from small pictures read and written in display order, which lets bottom-up bitmaps
// share them. The filter overwrites its bitmap, so the tests keep the earlier picture before
// calling it; those on refusals and failed allocations then compare pixels and resources with the
// state before the call.
const BinaryKernel *index(uintptr_t i) { return ZO_PREDEFINED_ELEMENT(i); }

// Keeps only the low byte of each value, so it suits bitmaps with one byte per pixel, here those
// made with depth 0.
std::vector<uint8_t> grayPicture(const qxtest::Bitmap &b) {
    std::vector<uint8_t> v;
    for (uint32_t x : binarytest::shownValues(b)) v.push_back(uint8_t(x));
    return v;
}

// Expects width * height values, top row first. Mapping the stored row makes the same values show
// the same picture in a bottom-up bitmap.
void setGrayPicture(qxtest::Bitmap &b, const std::vector<uint8_t> &v) {
    b.fillWith([&](int32_t x, int32_t stored) {
        return v[size_t(b.storedRow(stored)) * size_t(b.width()) + size_t(x)];
    });
}

TEST(BinaryFilter, ArgumentTestsInOrder) {
    qxtest::Bitmap gray(9, 5, 0);
    qxtest::Bitmap colour(9, 5, 1, ZO_ORDER_BGR,
                          qxtest::paletteEntries({{255, 0, 0}, {0, 255, 0}}));
    std::mt19937 rng(1);
    gray.fillRandom(rng);
    const std::vector<uint8_t> before = gray.allRows();
    qxtest::ResourceCheck resources;
    EXPECT_EQ(Zo_BinaryFilterBitmap(nullptr, nullptr), RC_BAD_BITMAP);
    // The number 65535 is not valid either, so this result shows that the bitmap is tested before
    // the element.
    EXPECT_EQ(Zo_BinaryFilterBitmap(nullptr, index(65535)), RC_BAD_BITMAP);
    BitmapDescriptor unallocated{};
    // The descriptor is initialised but never given pixel storage, which counts as a bad bitmap
    // and again comes before the bad number 8.
    Zo_InitBitmapDescriptor(&unallocated, 4, 4, 8);
    EXPECT_EQ(Zo_BinaryFilterBitmap(&unallocated, index(8)), RC_BAD_BITMAP);
    // Valid numbers end at 7, so 8 is the first one refused.
    for (uintptr_t i : {uintptr_t(8), uintptr_t(9), uintptr_t(65535)})
        EXPECT_EQ(Zo_BinaryFilterBitmap(gray.desc(), index(i)), RC_BAD_PARAMETER) << i;
    for (int32_t side : {0, -1, -3, INT32_MIN}) {
        Element e;
        e.side = side;
        EXPECT_EQ(Zo_BinaryFilterBitmap(gray.desc(), e.record()), RC_BAD_PARAMETER) << side;
    }
    EXPECT_EQ(gray.allRows(), before);

    // On a 1-bit bitmap the gray kind is asked before the side is looked at.
    Element zero;
    // Together the next two calls fix the order: a side of 0 on a palette that is not gray gives
    // 0, so the palette is asked first, yet the number 8 on the same bitmap is a bad parameter, so
    // numbers are checked before the palette.
    zero.side = 0;
    EXPECT_EQ(Zo_BinaryFilterBitmap(colour.desc(), zero.record()), 0);
    EXPECT_EQ(Zo_BinaryFilterBitmap(colour.desc(), index(8)), RC_BAD_PARAMETER);
    EXPECT_TRUE(resources.ok({gray.desc(), colour.desc()}));
}

// A single bright pixel on a dark ground, for 8-bit gray and 1-bit, stored
// either way up.
TEST(BinaryFilter, PredefinedElementsOnASingleBrightPixel) {
    // Offsets (dx, dy) that come out bright, per index.
    const std::vector<std::pair<int, int>> shapes[BinaryPredefinedCount] = {
        {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}},
        {{-1, 0}, {0, 0}, {1, 0}},
        {{0, -1}, {0, 0}, {0, 1}},
        {{-1, -1}, {1, -1}, {0, 0}, {-1, 1}, {1, 1}},
        {},
        {},
        {},
        {},
    };
    // In a 7x5 bitmap this pixel lies at least two pixels from each edge, so no 3x3 shape around
    // it depends on how edges are repeated.
    const int cx = 3, cy = 2;
    for (int32_t bits : {0, 1})
        for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP})
            for (uintptr_t i = 0; i < BinaryPredefinedCount; ++i) {
                SCOPED_TRACE(testing::Message()
                             << "bits " << bits << " dir " << direction << " index " << i);
                const uint32_t bright = bits == 1 ? 1 : 255;
                qxtest::Bitmap b(7, 5, bits, ZO_ORDER_BGR,
                                 bits == 1 ? qxtest::grayRampEntries(1) : std::vector<uint8_t>(),
                                 direction);
                b.fill(0);
                b.setShown(cx, cy, bright);
                // Null must behave as number 0, so that case is run through null instead of the
                // number.
                ASSERT_EQ(Zo_BinaryFilterBitmap(b.desc(), i == 0 ? nullptr : index(i)), RC_SUCCESS);
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 7; ++x) {
                        // The offset is looked up in the list for this number. An empty list
                        // expects an all dark picture: a minimum over neighbours that include a
                        // dark pixel wipes out a lone bright one.
                        const bool expected = std::count(shapes[i].begin(), shapes[i].end(),
                                                         std::make_pair(x - cx, y - cy)) != 0;
                        EXPECT_EQ(b.getShown(x, y), expected ? bright : 0) << x << "," << y;
                    }
            }
}

// Sum of the neighbourhood maximum and the offset, held at 255: the offset
// is added, never subtracted, in both forms.
TEST(BinaryFilter, OffsetsAreAddedAndHeld) {
    std::mt19937 rng(2);
    qxtest::Bitmap b(11, 6, 0);
    b.fillRandom(rng);
    const std::vector<uint8_t> before = grayPicture(b);
    Element fifty = binarytest::flatElement(true, 3, 50);
    ASSERT_EQ(Zo_BinaryFilterBitmap(b.desc(), fifty.record()), RC_SUCCESS);
    const std::vector<uint8_t> after = grayPicture(b);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) {
            int m = 0;
            // Coordinates past an edge fold back onto it: at x = 0 the column -1 reads column 0
            // again, and at y = 5 row 6 reads row 5.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    m = std::max<int>(m, before[size_t(std::clamp(y + dy, 0, 5)) * 11 +
                                                size_t(std::clamp(x + dx, 0, 10))]);
            // All nine positions carry the same offset, so it can be added once after the maximum:
            // a maximum of 100 gives 150, while 230 + 50 = 280 is held at 255.
            EXPECT_EQ(after[size_t(y) * 11 + size_t(x)], std::min(255, m + 50)) << x << "," << y;
        }

    // Side 1: every sample plus s, held within 0..255, for either form.
    for (int32_t s : {37, -60, 300, INT32_MAX, INT32_MIN})
        for (bool maximum : {true, false})
            for (int32_t bits : {0, 24}) {
                qxtest::Bitmap c(13, 3, bits);
                c.fillRandom(rng);
                const std::vector<uint32_t> old = binarytest::shownValues(c);
                Element one = binarytest::flatElement(maximum, 1, s);
                ASSERT_EQ(Zo_BinaryFilterBitmap(c.desc(), one.record()), RC_SUCCESS);
                const std::vector<uint32_t> now = binarytest::shownValues(c);
                // Each byte of a pixel is a channel filtered on its own, so a 24-bit value is
                // checked as three separate samples and must show no carry from one into the next.
                for (size_t p = 0; p < old.size(); ++p)
                    for (int byte = 0; byte < (bits == 0 ? 1 : 3); ++byte) {
                        // Held in 64 bits because 255 + INT32_MAX would overflow a 32-bit sum. The
                        // extreme offsets thus come out as plain 255 and 0.
                        const int64_t v = (old[p] >> (8 * byte)) & 255;
                        EXPECT_EQ((now[p] >> (8 * byte)) & 255,
                                  uint32_t(std::clamp<int64_t>(v + s, 0, 255)))
                            << "s " << s << " bits " << bits;
                    }
            }
}

// No position in the element: 0 (maximum) or 255 (minimum) inside the
// region, nothing outside it.
TEST(BinaryFilter, ElementsWithoutPositions) {
    std::mt19937 rng(3);
    const ZoRect rect{2, 1, 6, 3};
    for (int side : {3, 5})
        for (bool maximum : {true, false})
            for (int32_t bits : {0, 24}) {
                qxtest::Bitmap b(8, 4, bits);
                b.fillRandom(rng);
                ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &rect), RC_SUCCESS);
                const std::vector<uint32_t> old = binarytest::shownValues(b);
                // The coefficient 256 means absent, so an element filled with it has nothing to
                // compare and leaves the start value of the maximum or minimum.
                Element none = binarytest::flatElement(maximum, side, 256);
                ASSERT_EQ(Zo_BinaryFilterBitmap(b.desc(), none.record()), RC_SUCCESS);
                const std::vector<uint32_t> now = binarytest::shownValues(b);
                const uint32_t fill = maximum ? 0 : (bits == 0 ? 0xFF : 0xFFFFFF);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const size_t i = size_t(y) * 8 + size_t(x);
                        // The rectangle holds left, top, right and bottom with the last two
                        // excluded, so columns 2 to 5 and rows 1 to 2 are inside.
                        const bool in = x >= 2 && x < 6 && y >= 1 && y < 3;
                        EXPECT_EQ(now[i], in ? fill : old[i]) << x << "," << y;
                    }
            }
}

TEST(BinaryFilter, BottomUpGivesTheSamePictureAsTopDown) {
    std::mt19937 rng(4);
    for (int side : {3, 4, 6}) {
        // Side 4 is the minimum form. Even sides have no middle row, so an element applied in
        // stored order instead of display order would move the bottom-up picture the other way.
        Element e = binarytest::randomElement(rng, side != 4, side);
        qxtest::Bitmap down(17, 9, 24), up(17, 9, 24, ZO_ORDER_BGR, {}, ZO_ROWS_BOTTOM_UP);
        down.fillRandom(rng);
        // Copies what the first bitmap shows, not its bytes, as the two hold their rows in
        // opposite order.
        up.fillWith(
            [&](int32_t x, int32_t stored) { return down.getShown(x, up.storedRow(stored)); });
        ASSERT_EQ(Zo_BinaryFilterBitmap(down.desc(), e.record()), RC_SUCCESS);
        ASSERT_EQ(Zo_BinaryFilterBitmap(up.desc(), e.record()), RC_SUCCESS);
        EXPECT_EQ(binarytest::shownValues(down), binarytest::shownValues(up)) << side;
    }
}

TEST(BinaryFilter, OnePixelWideOrHigh) {
    const std::vector<uint8_t> values = {10, 50, 20, 90, 30};
    // The first list is checked on the column bitmap, the second on the row bitmap. Down the
    // column the vertical maximum sees 10, 10, 50 at the top and gives 50, then 10, 50, 20 gives
    // 50 and 50, 20, 90 gives 90. On the row the samples above and below fold onto the pixel
    // itself, so the same filter changes nothing.
    const struct {
        uintptr_t filter;
        std::vector<uint8_t> alongLine, acrossLine;
    } cases[] = {
        {BinaryMaxVertical, {50, 50, 90, 90, 90}, {10, 50, 20, 90, 30}},
        {BinaryMaxHorizontal, {10, 50, 20, 90, 30}, {50, 50, 90, 90, 90}},
        {BinaryMinSquare, {10, 10, 20, 20, 30}, {10, 10, 20, 20, 30}},
        {BinaryMaxDiagonal, {50, 50, 90, 90, 90}, {50, 50, 90, 90, 90}},
    };
    // The diagonal case gives the same list for both shapes, since with one pixel across, the
    // diagonal neighbours fold onto the line and act like the neighbours along it.
    for (const auto &c : cases) {
        qxtest::Bitmap column(1, 5, 0), row(5, 1, 0);
        setGrayPicture(column, values);
        setGrayPicture(row, values);
        ASSERT_EQ(Zo_BinaryFilterBitmap(column.desc(), index(c.filter)), RC_SUCCESS);
        ASSERT_EQ(Zo_BinaryFilterBitmap(row.desc(), index(c.filter)), RC_SUCCESS);
        EXPECT_EQ(grayPicture(column), c.alongLine) << c.filter;
        EXPECT_EQ(grayPicture(row), c.acrossLine) << c.filter;
    }
}

TEST(BinaryFilter, ProgressAndRefusals) {
    std::mt19937 rng(5);
    Element square3 = binarytest::flatElement(true, 3), square4 = binarytest::flatElement(false, 4);
    for (Element *e : {&square3, &square4}) {
        SCOPED_TRACE(e->side);
        qxtest::Bitmap source(12, 7, 0);
        source.fillRandom(rng);
        const std::vector<uint8_t> picture = grayPicture(source);
        const std::vector<uint8_t> expected = binarytest::filterSamples(picture, 12, 7, 1, *e);
        {
            qxtest::Bitmap b(12, 7, 0);
            setGrayPicture(b, picture);
            qxtest::ProgressLog log;
            ASSERT_EQ(Zo_BinaryFilterBitmap(b.desc(), e->record()), RC_SUCCESS);
            // Rows done * 100 / 7, rounded down: after the fourth row 400 / 7 gives 57.
            EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
        }
        {
            qxtest::Bitmap b(12, 7, 0);
            setGrayPicture(b, picture);
            qxtest::ResourceCheck resources;
            // Refusing the opening call must leave the picture as it was, because no row has been
            // stored by then.
            qxtest::ProgressLog log(1, 0);
            EXPECT_EQ(Zo_BinaryFilterBitmap(b.desc(), e->record()), 0);
            EXPECT_EQ(grayPicture(b), picture);
            EXPECT_TRUE(resources.ok({b.desc()}));
        }
        {  // refused after the third row: rows 0..2 filtered, the rest as they were
            // Stored bottom-up on purpose: the finished rows must still be the top three as
            // displayed, so the filter has to work in display order, not in storage order.
            qxtest::Bitmap b(12, 7, 0, ZO_ORDER_BGR, {}, ZO_ROWS_BOTTOM_UP);
            setGrayPicture(b, picture);
            qxtest::ResourceCheck resources;
            // Call 4 comes after the third row, as the first call precedes all rows; 42 must be
            // handed back as it is.
            qxtest::ProgressLog log(4, 42);
            EXPECT_EQ(Zo_BinaryFilterBitmap(b.desc(), e->record()), 42);
            const std::vector<uint8_t> now = grayPicture(b);
            // Three rows of 12 samples make 36.
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + 36, expected.begin()));
            EXPECT_TRUE(std::equal(now.begin() + 36, now.end(), picture.begin() + 36));
            EXPECT_TRUE(resources.ok({b.desc()}));
        }
    }
}

TEST(BinaryFilter, EveryAllocationFailingInTurn) {
    std::mt19937 rng(6);
    // The cases differ in depth, palette and element, so that the sweep meets the allocations of
    // several paths. The last element has no positions, yet it too must meet a failing allocation.
    const struct {
        int32_t bits;
        bool colourPalette;
        Element element;
    } cases[] = {
        {0, false, binarytest::flatElement(true, 3)},
        {8, true, binarytest::randomElement(rng, false, 3)},
        {24, false, binarytest::randomElement(rng, true, 5)},
        {4, true, binarytest::flatElement(false, 2)},
        {16, false, binarytest::flatElement(true, 4, 256)},
    };
    std::vector<qxtest::Rgb> colours(256);
    for (auto &c : colours) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    // Each case is copied because the array is const, which gives the call below an element it may
    // modify.
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " side " << c.element.side);
        const int bits = c.bits == 0 ? 8 : c.bits;
        // The palette takes the first 2^bits colours: 16 for 4 bits, all 256 for 8.
        const std::vector<uint8_t> palette =
            c.colourPalette ? qxtest::paletteEntries(std::vector<qxtest::Rgb>(
                                  colours.begin(), colours.begin() + (1 << bits)))
                            : std::vector<uint8_t>();
        const ZoRect rect{1, 1, 9, 4};
        std::unique_ptr<qxtest::Bitmap> b;
        std::vector<uint8_t> before;
        qxtest::ResourceCheck resources;
        const int failures = qxtest::sweepAllocationFailures(
            [&] {
                b = std::make_unique<qxtest::Bitmap>(10, 5, c.bits, ZO_ORDER_BGR, palette);
                // Seeded afresh on each run of this step, so every attempt filters the same
                // pixels.
                std::mt19937 fill(7);
                b->fillRandom(fill);
                Zo_SetBitmapRegionRect(b->desc(), &rect);
                before = b->allRows();
            },
            [&] { return Zo_BinaryFilterBitmap(b->desc(), c.element.record()); },
            [&](int) {
                // A failed allocation must leave every row as it was, unlike a refusal by the
                // progress callback, which keeps the rows already filtered. Hence no pixel may be
                // stored while an allocation can still fail.
                EXPECT_EQ(b->allRows(), before);
                EXPECT_EQ(Zo_GetBitmapLockCount(b->desc()), 0);
            });
        // Without this the sweep could pass having met no failing allocation at all.
        EXPECT_GT(failures, 0);
        // The resource check started before the bitmap was made, so its own memory has to be
        // released first.
        b.reset();
        EXPECT_TRUE(resources.ok());
    }
}

}  // namespace

namespace {

// A region clipped to nothing: every row is visited and reported, nothing
// stored (a constant 1-bit result still fills whole rows).
TEST(BinaryFilter, EmptyRegionChangesNothing) {
    std::mt19937 rng(8);
    // Right and bottom are excluded, so this holds no pixel. It is still a region that has been
    // set, and must not be taken for having none, which would filter the whole bitmap.
    const ZoRect nothing{0, 0, 0, 0};
    for (int32_t bits : {0, 24, 1})
        for (int side : {3, 5}) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " side " << side);
            qxtest::Bitmap b(12, 6, bits, ZO_ORDER_BGR,
                             bits == 1 ? qxtest::grayRampEntries(1) : std::vector<uint8_t>());
            b.fillRandom(rng);
            ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &nothing), RC_SUCCESS);
            const std::vector<uint32_t> before = binarytest::shownValues(b);
            // Side 3 is the maximum and side 5 the minimum.
            Element e = binarytest::flatElement(side == 3, side);
            qxtest::ResourceCheck resources;
            qxtest::ProgressLog log;
            ASSERT_EQ(Zo_BinaryFilterBitmap(b.desc(), e.record()), RC_SUCCESS);
            EXPECT_EQ(binarytest::shownValues(b), before);
            // The last call must still report 100, so rows may not be skipped silently when there
            // is nothing to store.
            EXPECT_EQ(log.calls().back(), 100);
            EXPECT_TRUE(resources.ok({b.desc()}));
        }
}

}  // namespace
