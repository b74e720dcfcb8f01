// Zo_CropBitmap, Zo_GetContentBounds and Zo_RemovePageBorder: crops of every
// depth at offsets that cut through bytes against the pixels they came from,
// content bounds with tolerance and region, and black scanner edges on
// synthetic pages whose border and text are known.
#include <gtest/gtest.h>

#include <random>

#include "deskew_pages.h"
#include "qxclean.h"
#include "qxtest.h"

namespace {

using deskew_test::Page;

// A bits value of 0 is carried as it stands to the Bitmap constructor; the tests expect 8 bits per
// pixel from it, so compare depths through that mapping and not with bits directly.
struct Kind {
    const char *name;
    int32_t bits;
    std::vector<uint8_t> palette;
};

std::vector<Kind> kinds() {
    return {{"1-bit", 1, deskew_test::whiteBlack()}, {"2-bit", 2, qxtest::grayRampEntries(2)},
            {"3-bit", 3, qxtest::grayRampEntries(3)}, {"4-bit", 4, qxtest::grayRampEntries(4)},
            {"8-bit gray", 0, {}},                     {"16-bit", 16, {}},
            {"24-bit", 24, {}},                        {"32-bit", 32, {}}};
}

TEST(Crop, KeepsThePixelsDepthPaletteAndRowOrderOfTheRectangle) {
    std::mt19937 rng(2);
    for (const Kind &k : kinds()) {
        for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
            SCOPED_TRACE(std::string(k.name) + (direction ? " bottom-up" : ""));
            // A width of 45 leaves the last byte of a row partly used at 1, 2, 3 and 4 bits (45,
            // 90, 135 and 180 bits), so crops also meet rows with padding.
            qxtest::Bitmap b(45, 19, k.bits, ZO_ORDER_BGR, k.palette, direction);
            b.fillRandom(rng);
            // The pixels have to be saved before the crop, which replaces the contents of b
            // itself. They are kept by shown row, so the same comparison serves both row
            // directions.
            std::vector<uint32_t> shown(45 * 19);
            for (int32_t y = 0; y < 19; ++y)
                for (int32_t x = 0; x < 45; ++x) shown[static_cast<size_t>(y) * 45 + x] = b.getShown(x, y);
            const auto palette = b.paletteBytes();
            // Right and bottom are exclusive: 3..32 by 5..16 gives 29 x 11. Column 3 starts at bit
            // 3, 6, 9 or 12 for depths 1 to 4, never at a byte boundary, so a crop that moved
            // whole bytes would fail here.
            const ZoRect rect = {3, 5, 3 + 29, 5 + 11};
            ASSERT_EQ(Zo_CropBitmap(b.desc(), &rect), RC_SUCCESS);
            ASSERT_EQ(b.width(), 29);
            ASSERT_EQ(b.height(), 11);
            EXPECT_EQ(b.desc()->BitsPerPixel, k.bits == 0 ? 8 : k.bits);
            EXPECT_EQ(b.desc()->RowDirection, direction);
            EXPECT_EQ(b.paletteBytes(), palette);
            for (int32_t y = 0; y < 11; ++y)
                for (int32_t x = 0; x < 29; ++x)
                    ASSERT_EQ(b.getShown(x, y), shown[static_cast<size_t>(y + 5) * 45 + x + 3]) << x << "," << y;
        }
    }
}

TEST(Crop, RectanglesOutsideOrEmptyAreRefused) {
    qxtest::Bitmap b(20, 10, 0);
    b.fill(9);
    // In turn: left below 0, right 21 on a width of 20, bottom 11 on a height of 10, zero width,
    // and left greater than right.
    const ZoRect bad[] = {{-1, 0, 5, 5}, {0, 0, 21, 5}, {0, 0, 5, 11}, {5, 5, 5, 8}, {6, 2, 4, 8}};
    for (const ZoRect &r : bad) EXPECT_EQ(Zo_CropBitmap(b.desc(), &r), RC_BAD_PARAMETER) << r.left << "," << r.right;
    EXPECT_EQ(Zo_CropBitmap(b.desc(), nullptr), RC_BAD_PARAMETER);
    // The six refusals above must not have resized the bitmap.
    EXPECT_EQ(b.width(), 20);
    // The last pixel of the page: right and bottom may equal the width and height, and a crop to 1
    // x 1 is valid.
    const ZoRect one = {19, 9, 20, 10};
    ASSERT_EQ(Zo_CropBitmap(b.desc(), &one), RC_SUCCESS);
    EXPECT_EQ(b.width() * b.height(), 1);
    EXPECT_EQ(b.get(0, 0), 9u);
}

TEST(ContentBounds, BoundTheInkOnTheMostFrequentLevel) {
    // 4797 of the 4800 pixels stay at 230, which makes it the background level; the differences of
    // the three others are 230, 130 and 20.
    qxtest::Bitmap b(80, 60, 0, ZO_ORDER_BGR, {}, ZO_ROWS_BOTTOM_UP);
    b.fill(230);
    b.setShown(12, 7, 0);
    b.setShown(70, 41, 100);
    b.setShown(40, 30, 210);  // within tolerance 32 of the background
    ZoRect r{};
    ASSERT_EQ(Zo_GetContentBounds(b.desc(), 32, &r), RC_SUCCESS);
    // The box is half-open, so the far pixel at 70,41 gives right 71 and bottom 42. The pixel at
    // 40,30 differs by 20 and does not count at tolerance 32.
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right, 71);
    EXPECT_EQ(r.bottom, 42);
    ASSERT_EQ(Zo_GetContentBounds(b.desc(), 0, &r), RC_SUCCESS);
    EXPECT_EQ(r.right, 71) << "tolerance 0 counts the faint pixel too, inside the same box";
    // The region leaves out the pixel at 12,7 and keeps 40,30, which is still too faint at
    // tolerance 32, so the box shrinks to the single pixel at 70,41. The results stay in page
    // coordinates, not relative to the region.
    const ZoRect area = {30, 20, 80, 60};
    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &area), RC_SUCCESS);
    ASSERT_EQ(Zo_GetContentBounds(b.desc(), 32, &r), RC_SUCCESS);
    EXPECT_EQ(r.left, 70) << "only the region is looked at";
    EXPECT_EQ(r.top, 41);
    qxtest::Bitmap blank(10, 10, 1, 1, deskew_test::whiteBlack());
    ASSERT_EQ(Zo_GetContentBounds(blank.desc(), 0, &r), RC_SUCCESS);
    EXPECT_EQ(r.right - r.left, 0) << "background only";
    EXPECT_EQ(Zo_GetContentBounds(blank.desc(), 256, &r), RC_BAD_PARAMETER);
}

// A white page with black edges of uneven width (a wedge on the left, a bar
// on top, a notch on the right), a dark gray strip along the bottom and text
// well inside; `edge` says which pixels are border.
struct BorderPage {
    Page page;
    // One flag per pixel, row by row with the top row first, in the same order as Page::gray.
    std::vector<bool> edge;
};

// The border must stay clear of the 60 pixel text margin, or letters would join it. At 400 rows
// the wedge grows from 10 to 29 pixels (10 + 399 / 20), so there is room; a much taller page would
// need a wider margin.
BorderPage borderPage(int32_t w, int32_t h) {
    BorderPage p{deskew_test::textPage(w, h, 4, 60), std::vector<bool>(static_cast<size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool left = x < 10 + y / 20, top = y < 8, right = x >= w - 6 && y > h / 3 && y < h / 2;
            const bool bottom = y >= h - 12;
            // Black is tested first, so where the wedge crosses the bottom strip the pixel is 0
            // and not 90. Pixels in neither group keep their text and a false flag.
            if (left || top || right) p.page.at(x, y) = 0;
            else if (bottom) p.page.at(x, y) = 90;
            else continue;
            p.edge[static_cast<size_t>(y) * w + x] = true;
        }
    return p;
}

TEST(PageBorder, BlackEdgesAndDarkMarginsGoTextStays) {
    const BorderPage p = borderPage(300, 400);
    for (const Kind &k : {Kind{"1-bit", 1, deskew_test::blackWhite()}, Kind{"8-bit gray", 0, {}}, Kind{"24-bit", 24, {}}}) {
        SCOPED_TRACE(k.name);
        qxtest::Bitmap b(300, 400, k.bits, ZO_ORDER_BGR, k.palette);
        deskew_test::storePage(b, p.page);
        // The reference is read back from the bitmap because storing can change a gray: at 1 bit
        // the strip's 90 becomes black, the nearer palette entry.
        const Page before = deskew_test::shownPage(b);
        uint64_t filled = 0;
        ASSERT_EQ(Zo_RemovePageBorder(b.desc(), 128, 1000, &filled), RC_SUCCESS);
        const Page after = deskew_test::shownPage(b);
        uint64_t expected = 0;
        for (size_t i = 0; i < p.edge.size(); ++i) {
            // Must match the level of 128 passed to the call above, with the same strict
            // comparison.
            const bool dark = before.gray[i] < 128;
            if (p.edge[i] && dark) {
                ++expected;
                ASSERT_EQ(after.gray[i], 255) << "border pixel " << i;
            } else {
                ASSERT_EQ(after.gray[i], before.gray[i]) << "pixel " << i;
            }
        }
        EXPECT_EQ(filled, expected);
        // Guards against a page without a border passing trivially: the top bar (8 x 300) and the
        // strip (12 x 300) alone give 6000 pixels.
        EXPECT_GT(expected, 5000u);
    }
}

TEST(PageBorder, TheLevelDecidesWhatIsDark) {
    const BorderPage p = borderPage(200, 240);
    qxtest::Bitmap b(200, 240, 0);
    deskew_test::storePage(b, p.page);
    ASSERT_EQ(Zo_RemovePageBorder(b.desc(), 64, 1000, nullptr), RC_SUCCESS);
    // Row 235 lies in the strip, which starts at row 228. Dark means strictly below the level, so
    // 90 survives a level of 64 and goes at 91.
    EXPECT_EQ(b.getShown(100, 235), 90u) << "a margin of 90 is not darker than 64";
    // The wedge is 15 pixels wide at row 100, so column 2 was black.
    EXPECT_EQ(b.getShown(2, 100), 255u);
    ASSERT_EQ(Zo_RemovePageBorder(b.desc(), 91, 1000, nullptr), RC_SUCCESS);
    EXPECT_EQ(b.getShown(100, 235), 255u);
    EXPECT_EQ(Zo_RemovePageBorder(b.desc(), 0, 1000, nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_RemovePageBorder(b.desc(), 256, 1000, nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_RemovePageBorder(b.desc(), 128, 1001, nullptr), RC_BAD_PARAMETER);
}

TEST(PageBorder, DarkContentBeyondTheLimitIsLeftAlone) {
    // A dark picture filling the lower half, touching three edges.
    qxtest::Bitmap b(100, 80, 0);
    // Grays 20 to 49 are all darker than 128, and 40 of 80 rows make 4000 of 8000 pixels, exactly
    // 500 thousandths.
    b.fillWith([](int32_t x, int32_t y) { return y >= 40 ? static_cast<uint32_t>(20 + x % 30) : 240u; });
    const auto before = b.allRows();
    uint64_t found = 0;
    // Going over the limit is not an error: the call succeeds and reports the pixels it found, but
    // changes none.
    ASSERT_EQ(Zo_RemovePageBorder(b.desc(), 128, 499, &found), RC_SUCCESS);
    EXPECT_EQ(found, 4000u);
    EXPECT_EQ(b.allRows(), before) << "half the page is more than 499 thousandths";
    ASSERT_EQ(Zo_RemovePageBorder(b.desc(), 128, 500, &found), RC_SUCCESS);
    EXPECT_EQ(b.getShown(50, 60), 255u) << "exactly at the limit it is a border";
}

}  // namespace
