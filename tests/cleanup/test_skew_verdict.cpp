// Zo_MeasureSkew and Zo_StraightenBitmap: verdicts on text, blank, speckled,
// noise and photo-like pages; fine angles across the search's range on
// generated pages; turning only when the verdict says so; bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "deskew_pages.h"
#include "qxclean.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

using deskew_test::Page;

// A text page whose lines rise by `angle` hundredths: level lines turned by
// the kernel's rotation (which makes lines rising by angle level, so turning
// by -angle tilts level lines by angle).
std::unique_ptr<qxtest::Bitmap> tiltedText(int32_t width, int32_t height, int32_t angle, int32_t bits,
                                           uint32_t seed = 3) {
    // The same seed gives the same letters at any depth or angle, so two pages that differ only in
    // those can be compared.
    const Page page = deskew_test::textPage(width, height, seed, 60);
    auto b = std::make_unique<qxtest::Bitmap>(width, height, bits, ZO_ORDER_BGR,
                                              bits == 1 ? deskew_test::whiteBlack() : std::vector<uint8_t>{});
    deskew_test::storePage(*b, page);
    // EXPECT is needed here, since ASSERT returns without a value and does not compile in a
    // function that returns one. A failed turn is reported, yet the page still goes back to the
    // caller.
    EXPECT_EQ(Zo_TurnBitmap(b->desc(), -angle, 0, 0xFFFFFF, 0, 100), RC_SUCCESS);
    return b;
}

ZoSkewMeasure measure(qxtest::Bitmap &b, uint32_t flags = 0) {
    ZoSkewMeasure m{};
    EXPECT_EQ(Zo_MeasureSkew(b.desc(), &m, flags), RC_SUCCESS);
    return m;
}

TEST(SkewVerdict, TextPagesAreSkewedOrLevelOthersAreNotText) {
    std::mt19937 rng(11);
    struct Case {
        const char *name;
        // Pages are built when their case runs, not when the table is made. The specks and the
        // noise draw from one shared rng, so reordering the cases changes their pixels.
        std::function<std::unique_ptr<qxtest::Bitmap>()> make;
        int32_t verdict;
    };
    const std::vector<Case> cases = {
        {"text 1-bit at 2 degrees", [] { return tiltedText(1000, 1400, 200, 1); }, ZO_SKEW_SKEWED},
        {"text gray at -3.3 degrees", [] { return tiltedText(1000, 1400, -330, 0); }, ZO_SKEW_SKEWED},
        {"level text", [] { return tiltedText(1000, 1400, 0, 0); }, ZO_SKEW_LEVEL},
        {"blank 1-bit", [] { return std::make_unique<qxtest::Bitmap>(800, 600, 1, 1, deskew_test::whiteBlack()); },
         ZO_SKEW_NOT_TEXT},
        {"blank with specks",
         [&] {
             auto b = std::make_unique<qxtest::Bitmap>(800, 600, 1, 1, deskew_test::whiteBlack());
             // Specks may fall on each other; 2000 draws cover at most about 0.4 percent of the
             // 480,000 pixels.
             for (int k = 0; k < 2000; ++k) b->set(static_cast<int32_t>(rng() % 800), static_cast<int32_t>(rng() % 600), 1);
             return b;
         },
         ZO_SKEW_NOT_TEXT},
        {"random noise",
         [&] {
             auto b = std::make_unique<qxtest::Bitmap>(800, 600, 0);
             b->fillRandom(rng);
             return b;
         },
         ZO_SKEW_NOT_TEXT},
        {"smooth photo-like gradient with blobs",
         [] {
             auto b = std::make_unique<qxtest::Bitmap>(700, 500, 24);
             b->fillWith([](int32_t x, int32_t y) {
                 // The amplitudes add up to 100, so v stays within 28..228 and the clamp is never
                 // reached.
                 const double v = 128 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) + 40 * std::sin((x + 2 * y) / 91.0);
                 const uint32_t g = static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
                 return g | (g / 2) << 8 | (255 - g) << 16;
             });
             return b;
         },
         ZO_SKEW_NOT_TEXT},
    };
    for (const Case &c : cases) {
        auto b = c.make();
        const ZoSkewMeasure m = measure(*b);
        EXPECT_EQ(m.verdict, c.verdict) << c.name << ": confidence " << m.confidence;
        // The confidences must leave a gap: 60 or more for text, level or skewed, and below 30 for
        // the rest. A change that moves a page into 30..59 fails even if its verdict is still
        // right.
        if (c.verdict != ZO_SKEW_NOT_TEXT) {
            EXPECT_GE(m.confidence, 60) << c.name;
        } else {
            EXPECT_LT(m.confidence, 30) << c.name;
        }
    }
}

TEST(SkewVerdict, FineAngleIsWithinFiveHundredthsAcrossTheRange) {
    // Lines every 40 rows alias past about +-8 degrees at this size, so the
    // page is tall and the pitch wide enough only within +-7.5; the full
    // +-10 degrees is covered by the A4 sample page in the tool tests.
    for (const int32_t angle : {-750, -512, -333, -151, -47, -12, 0, 9, 38, 104, 277, 468, 690, 750}) {
        for (const int32_t bits : {1, 0}) {
            // Adding 1000 keeps the seed positive (250 to 1750). Each angle gets its own text, and
            // both depths of an angle share it.
            auto b = tiltedText(1200, 1500, angle, bits, static_cast<uint32_t>(angle + 1000));
            const ZoSkewMeasure fine = measure(*b, ZO_SKEW_FINE);
            EXPECT_NEAR(fine.angle, angle, 5) << "angle " << angle << " bits " << bits;
            const ZoSkewMeasure coarse = measure(*b);
            EXPECT_EQ(coarse.angle, fine.coarseAngle);
            // Coarse angles come in slopes of 1/128, about 44.8 hundredths of a degree apart near
            // level, so the nearest one is at most about 22.4 away.
            EXPECT_NEAR(coarse.angle, angle, 23) << "angle " << angle;
            int32_t plain = 0;
            // Deskewing changes the bitmap it is given, so it works on a copy and b remains the
            // page that was measured.
            qxtest::Bitmap copy(b->width(), b->height(), b->bits(), ZO_ORDER_BGR, b->paletteBytes());
            for (int32_t y = 0; y < b->height(); ++y) copy.setRow(y, b->row(y));
            ASSERT_EQ(Zo_DeskewBitmap(copy.desc(), &plain), RC_SUCCESS);
            EXPECT_EQ(plain, coarse.angle) << "the coarse angle is the one deskew uses";
        }
    }
}

TEST(SkewVerdict, BottomUpRowsGiveTheSameAngle) {
    const Page page = deskew_test::textPage(900, 1000, 5, 60);
    // storePage places rows by their shown position, so both bitmaps look the same and differ only
    // in memory order. The turn and the measurement must both allow for that order, or the sign of
    // one angle would flip.
    qxtest::Bitmap down(900, 1000, 0), up(900, 1000, 0, ZO_ORDER_BGR, {}, ZO_ROWS_BOTTOM_UP);
    deskew_test::storePage(down, page);
    deskew_test::storePage(up, page);
    ASSERT_EQ(Zo_TurnBitmap(down.desc(), -260, 0, 0xFFFFFF, 0, 100), RC_SUCCESS);
    ASSERT_EQ(Zo_TurnBitmap(up.desc(), -260, 0, 0xFFFFFF, 0, 100), RC_SUCCESS);
    EXPECT_NEAR(measure(down, ZO_SKEW_FINE).angle, 260, 5);
    EXPECT_NEAR(measure(up, ZO_SKEW_FINE).angle, 260, 5);
}

TEST(SkewVerdict, TheRegionChoosesTheLinesMeasured) {
    // Upper half: lines rising 2 degrees; lower half: falling 3.5 degrees.
    for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
        SCOPED_TRACE(direction);
        auto upper = tiltedText(900, 700, 200, 0, 1), lower = tiltedText(900, 700, -350, 0, 2);
        qxtest::Bitmap page(900, 1400, 0, ZO_ORDER_BGR, {}, direction);
        page.fillWith([&](int32_t x, int32_t y) {
            // fillWith hands over stored rows. storedRow also serves to get the shown row, because
            // flipping the rows twice leads back to the same row.
            const int32_t shown = page.storedRow(y);
            return shown < 700 ? upper->getShown(x, shown) : lower->getShown(x, shown - 700);
        });
        // Both regions stop 20 rows short of the join at row 700, so neither sees lines of the
        // other slope. The last one has no area.
        const ZoRect bottom = {0, 720, 900, 1400}, top = {50, 20, 850, 680}, none = {10, 10, 10, 10};
        ASSERT_EQ(Zo_SetBitmapRegionRect(page.desc(), &bottom), RC_SUCCESS);
        EXPECT_NEAR(measure(page, ZO_SKEW_FINE).angle, -350, 5);
        // Setting a region replaces the one before it: the two do not overlap, so intersecting
        // them would leave nothing to measure.
        ASSERT_EQ(Zo_SetBitmapRegionRect(page.desc(), &top), RC_SUCCESS);
        EXPECT_NEAR(measure(page, ZO_SKEW_FINE).angle, 200, 5);
        ASSERT_EQ(Zo_SetBitmapRegionRect(page.desc(), &none), RC_SUCCESS);
        // An empty region is a valid request: the call succeeds with angle 0 and no text.
        const ZoSkewMeasure empty = measure(page, ZO_SKEW_FINE);
        EXPECT_EQ(empty.verdict, ZO_SKEW_NOT_TEXT);
        EXPECT_EQ(empty.angle, 0);
    }
}

TEST(SkewVerdict, StraightenTurnsOnlySkewedTextUnlessForced) {
    auto text = tiltedText(800, 1000, 150, 1);
    ZoSkewMeasure m{};
    ASSERT_EQ(Zo_StraightenBitmap(text->desc(), &m, ZO_SKEW_FINE, 0), RC_SUCCESS);
    // The verdict describes the page as it was before the turn; the line below measures it afresh.
    EXPECT_EQ(m.verdict, ZO_SKEW_SKEWED);
    EXPECT_NEAR(measure(*text, ZO_SKEW_FINE).angle, 0, 5) << "the turned page measures level";

    std::mt19937 rng(4);
    qxtest::Bitmap noise(600, 400, 0);
    noise.fillRandom(rng);
    const auto before = noise.allRows();
    // Declining to turn is still a success, so callers must read the verdict to learn whether the
    // page was changed.
    ASSERT_EQ(Zo_StraightenBitmap(noise.desc(), &m, 0, 0), RC_SUCCESS);
    EXPECT_EQ(m.verdict, ZO_SKEW_NOT_TEXT);
    EXPECT_EQ(noise.allRows(), before) << "not text: left as it is";
    // Noise can happen to measure as angle 0, and then even a forced turn has nothing to change,
    // so this part depends on the measured angle.
    if (m.angle != 0) {
        ASSERT_EQ(Zo_StraightenBitmap(noise.desc(), &m, ZO_SKEW_FORCE | ZO_SKEW_FILL, 0x00404040), RC_SUCCESS);
        EXPECT_NE(noise.allRows(), before) << "forced: turned";
        // A turn in either direction moves the source point of the top left corner off the page,
        // past the left edge or past the top. The three fill bytes are equal, 0x40 each, so the
        // gray is 64.
        EXPECT_EQ(noise.getShown(0, 0), 64u) << "the corner takes the given fill";
    }
}

TEST(SkewVerdict, BadArgumentsAreRefusedAndNothingIsWritten) {
    qxtest::Bitmap b(300, 200, 0);
    ZoSkewMeasure m{};
    // A marker value: the three refused calls that follow must leave the result as it was.
    m.angle = 777;
    EXPECT_EQ(Zo_MeasureSkew(b.desc(), nullptr, 0), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_MeasureSkew(b.desc(), &m, 8), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_MeasureSkew(nullptr, &m, 0), RC_BAD_BITMAP);
    EXPECT_EQ(m.angle, 777);
    EXPECT_EQ(Zo_StraightenBitmap(b.desc(), &m, 64, 0), RC_BAD_PARAMETER);
    // The fill color has to fit in 24 bits; any bit in the top byte is refused.
    EXPECT_EQ(Zo_StraightenBitmap(b.desc(), &m, ZO_SKEW_FILL, 0x01000000), RC_BAD_PARAMETER);
    // A page too small to compare anything is not text.
    qxtest::Bitmap tiny(1, 1, 1, 1, deskew_test::whiteBlack());
    ASSERT_EQ(Zo_MeasureSkew(tiny.desc(), &m, ZO_SKEW_FINE), RC_SUCCESS);
    EXPECT_EQ(m.verdict, ZO_SKEW_NOT_TEXT);
    EXPECT_EQ(m.angle, 0);
}

}  // namespace
