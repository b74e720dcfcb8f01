// Zo_DeskewBitmap and MeasureSkew: measured angles on uniform, line and text
// pages of every kind of depth, storage order and palette polarity; progress
// stages, refusals, region handling, bad input and allocation failures.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "deskew_pages.h"
#include "document/skew_measure.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

using deskew_test::Page;

// Runs skew measuring and the whole deskew on drawn pages whose slope is known beforehand. Each
// test draws a gray page, stores it in a chosen depth, palette and row order, then either measures
// only or lets the deskew measure, pick a fill level and turn the bitmap. Angles are hundredths of
// a degree, positive for lines rising to the right. Slopes are whole rows per 128 columns, so a
// fall of 5 rows is atan(5/128), 2.24 degrees, and reads -224. The constant marks an angle nothing
// has stored, since measured slopes end at 1019 either way.
constexpr int32_t kUnset = 123456;

struct Kind {
    const char *name;
    int32_t bits;
    std::vector<uint8_t> palette;
};

// One of each way the search reads pixels: bits (both polarities), packed
// indices, gray as stored, 5-5-5 words, 3 and 4 colour bytes.
std::vector<Kind> kinds() {
    // Tests pick entries by position: 0 and 1 are the 1-bit polarities, 2 is 4-bit, 3 is 8-bit
    // gray, 5 is 24-bit. Bits 0 with an empty palette selects 8-bit gray.
    return {{"1-bit white-black", 1, deskew_test::whiteBlack()},
            {"1-bit black-white", 1, deskew_test::blackWhite()},
            {"4-bit gray", 4, qxtest::grayRampEntries(4)},
            {"8-bit gray", 0, {}},
            {"16-bit", 16, {}},
            {"24-bit", 24, {}},
            {"32-bit", 32, {}}};
}

std::unique_ptr<qxtest::Bitmap> makePage(const Kind &kind, const Page &page, int32_t rowDirection) {
    auto bitmap = std::make_unique<qxtest::Bitmap>(page.width, page.height, kind.bits, ZO_ORDER_BGR,
                                                   kind.palette, rowDirection);
    deskew_test::storePage(*bitmap, page);
    return bitmap;
}

// EXPECT is used because the ASSERT macros need a function returning void. If the call fails
// without storing an angle, the caller receives kUnset and its own comparison fails too.
int32_t measure(qxtest::Bitmap &bitmap) {
    int32_t angle = kUnset;
    EXPECT_EQ(qx::MeasureSkew(bitmap.desc(), &angle, 0, 33), RC_SUCCESS);
    return angle;
}

TEST(DeskewOperation, PagesWithoutComparedPixelsGiveZeroAndStillTurn) {
    // Slopes of up to 23 rows each way use up 46 rows, and each slope spans 128 columns, so only
    // taller and wider pages have pixels to compare. These sizes fall short in height, in width
    // and in both.
    const struct { int32_t width, height; } sizes[] = {{300, 46}, {128, 200}, {20, 10}};
    for (const auto &size : sizes) {
        qxtest::Bitmap bitmap(size.width, size.height, 0);
        deskew_test::storePage(bitmap, deskew_test::slopedLinesPage(size.width, size.height, 5));
        const auto before = bitmap.allRows();
        qxtest::ResourceCheck resources;
        qxtest::ProgressLog log;
        int32_t angle = kUnset;
        ASSERT_EQ(Zo_DeskewBitmap(bitmap.desc(), &angle), RC_SUCCESS);
        EXPECT_EQ(angle, 0);
        EXPECT_EQ(bitmap.allRows(), before);
        // Measured 0..33, no histogram stage, the rotation's 67..100 still reported.
        ASSERT_GE(log.calls().size(), 4u);
        EXPECT_EQ(log.calls().front(), 0);
        EXPECT_EQ(log.calls().back(), 100);
        // Percentages 34 to 66 belong to the histogram stage, which is passed over here, while 67
        // must still appear as the start of the turn.
        for (const int32_t p : log.calls()) EXPECT_TRUE(p <= 33 || p >= 67) << p;
        EXPECT_NE(std::find(log.calls().begin(), log.calls().end(), 67), log.calls().end());
        EXPECT_TRUE(resources.ok({bitmap.desc()}));
    }
}

TEST(DeskewOperation, UniformPagesGiveEarliestSlopeOrZero) {
    for (const Kind &kind : kinds()) {
        for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
            const Page white{200, 80, std::vector<uint8_t>(200 * 80, 255)};
            auto bitmap = makePage(kind, white, direction);
            int32_t angle = kUnset;
            ASSERT_EQ(Zo_DeskewBitmap(bitmap->desc(), &angle), RC_SUCCESS) << kind.name;
            // On even white all slopes score alike and the first one tried wins, 23 rows at the
            // end of the range. The search walks stored rows, so that same stored slope reads 1019
            // top-down and -1019 bottom-up, where the picture is mirrored.
            EXPECT_EQ(angle, direction == ZO_ROWS_BOTTOM_UP ? -1019 : 1019) << kind.name;
            // Filled with the page's own level, the turned page is still white.
            const Page shown = deskew_test::shownPage(*bitmap);
            EXPECT_EQ(shown.gray, white.gray) << kind.name;

            const Page black{200, 80, std::vector<uint8_t>(200 * 80, 0)};
            bitmap = makePage(kind, black, direction);
            EXPECT_EQ(measure(*bitmap), 0) << kind.name;
        }
    }
}

TEST(DeskewOperation, LinesFallingFiveRowsIn128GiveMinus224InBothStorageOrders) {
    for (const Kind &kind : kinds()) {
        for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
            auto falling = makePage(kind, deskew_test::slopedLinesPage(400, 200, 5), direction);
            EXPECT_EQ(measure(*falling), -224) << kind.name << " direction " << direction;
            auto rising = makePage(kind, deskew_test::slopedLinesPage(400, 200, -5), direction);
            EXPECT_EQ(measure(*rising), 224) << kind.name << " direction " << direction;
        }
    }
}

TEST(DeskewOperation, SteepestMeasurableSlopeIs23Rows) {
    // atan(23/128) is 10.19 degrees, hence 1019; a negative fall draws rising lines.
    auto page = makePage(kinds()[3], deskew_test::slopedLinesPage(400, 300, -23), 0);
    EXPECT_EQ(measure(*page), 1019);
    page = makePage(kinds()[3], deskew_test::slopedLinesPage(400, 300, 23), 0);
    EXPECT_EQ(measure(*page), -1019);
}

TEST(DeskewOperation, RowScoresStayExactOnRowsWiderThan66000Pixels) {
    // White rows of 70000 pixels: a row's product sum passes 2^32 and only a
    // wide sum keeps the falling slope ahead of the others.
    Page page{70000, 60, std::vector<uint8_t>(70000 * 60, 255)};
    // Draws a black line every 30 rows that falls 3 rows in 128 columns. The remainder is taken of
    // x * 3 before the subtraction, and the added 30 * 128 * 1000 keeps the dividend positive
    // without moving the pattern, as it adds 30000 rows, a multiple of 30. At x = 128 the first
    // black row is y = 3.
    for (int32_t x = 0; x < page.width; ++x)
        for (int32_t y = 0; y < page.height; ++y)
            if ((y * 128 - x * 3 % (30 * 128) + 30 * 128 * 1000) / 128 % 30 == 0) page.at(x, y) = 0;
    qxtest::Bitmap bitmap(page.width, page.height, 0);
    deskew_test::storePage(bitmap, page);
    EXPECT_EQ(measure(bitmap), -134);
}

TEST(DeskewOperation, BothOneBitPolaritiesGiveTheSameAngle) {
    const Page page = deskew_test::textPage(500, 300, 5);
    for (const int32_t fall : {3, -7}) {
        const Page sloped = deskew_test::slopedLinesPage(500, 300, fall);
        Page mixed = page;  // text and ruled lines together
        for (size_t i = 0; i < mixed.gray.size(); ++i) mixed.gray[i] = std::min(mixed.gray[i], sloped.gray[i]);
        auto whiteBlack = makePage(kinds()[0], mixed, 0);
        auto blackWhite = makePage(kinds()[1], mixed, 0);
        EXPECT_NE(whiteBlack->allRows(), blackWhite->allRows());
        const int32_t angle = measure(*whiteBlack);
        EXPECT_EQ(measure(*blackWhite), angle);
        // Two equal zeros would also pass the comparison above, so the angle must show that a
        // slope was found.
        EXPECT_NE(angle, 0);
    }
}

TEST(DeskewOperation, NullAnglePointerRunsTheSame) {
    auto withAngle = makePage(kinds()[3], deskew_test::slopedLinesPage(300, 120, 4), 0);
    auto without = makePage(kinds()[3], deskew_test::slopedLinesPage(300, 120, 4), 0);
    int32_t angle = kUnset;
    ASSERT_EQ(Zo_DeskewBitmap(withAngle->desc(), &angle), RC_SUCCESS);
    ASSERT_EQ(Zo_DeskewBitmap(without->desc(), nullptr), RC_SUCCESS);
    EXPECT_EQ(angle, -179);
    EXPECT_EQ(without->allRows(), withAngle->allRows());
}

// Gray 100 covers most of the page, a frame of 60 runs round its border and
// the region (white, 255) holds less: the fill must be 100, from the whole
// bitmap, and the region must come back as it was.
TEST(DeskewOperation, FillLevelComesFromTheWholeBitmapAndRegionIsKept) {
    // Before the lines are drawn, level 100 holds 32000 pixels, the frame 18400 and the white
    // block 9600. A histogram limited to the region would therefore choose 255, and only one over
    // the whole bitmap chooses 100.
    Page page{300, 200, std::vector<uint8_t>(300 * 200, 100)};
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            if (x < 20 || x >= 280 || y < 20 || y >= 180) page.at(x, y) = 60;
            if (x >= 90 && x < 210 && y >= 60 && y < 140) page.at(x, y) = 255;
        }
    const Page lines = deskew_test::slopedLinesPage(300, 200, -4);
    for (size_t i = 0; i < page.gray.size(); ++i) page.gray[i] = std::min(page.gray[i], lines.gray[i]);
    qxtest::Bitmap bitmap(300, 200, 0);
    deskew_test::storePage(bitmap, page);
    const ZoRect inner{90, 60, 210, 140};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &inner), RC_SUCCESS);
    const ZoHandle region = bitmap.desc()->Region;
    ZoRect boundsBefore{}, boundsAfter{};
    Zo_GetRegionBounds(bitmap.desc(), nullptr, &boundsBefore);

    int32_t angle = 0;
    ASSERT_EQ(Zo_DeskewBitmap(bitmap.desc(), &angle), RC_SUCCESS);
    EXPECT_EQ(angle, 179);
    EXPECT_EQ(bitmap.desc()->Region, region);
    Zo_GetRegionBounds(bitmap.desc(), nullptr, &boundsAfter);
    EXPECT_EQ(std::make_tuple(boundsAfter.left, boundsAfter.top, boundsAfter.right, boundsAfter.bottom),
              std::make_tuple(boundsBefore.left, boundsBefore.top, boundsBefore.right, boundsBefore.bottom));
    // The turned corners are uncovered and take the fill level.
    for (const auto &[x, y] : {std::pair{0, 0}, {299, 0}, {0, 199}, {299, 199}})
        EXPECT_EQ(bitmap.getShown(x, y), 100u) << x << "," << y;
}

TEST(DeskewOperation, ProgressRunsThroughThreeStages) {
    auto bitmap = makePage(kinds()[3], deskew_test::slopedLinesPage(300, 100, 5), 0);
    qxtest::ProgressLog log;
    ASSERT_EQ(Zo_DeskewBitmap(bitmap->desc(), nullptr), RC_SUCCESS);
    // 47 * 54 measured rows, 100 histogram rows and 100 turned rows each
    // outnumber their ranges, so every percentage appears once, in order.
    std::vector<int32_t> expected(101);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(log.calls(), expected);
}

TEST(DeskewOperation, ShortPagesReportTheMeasuringRangeInOneStep) {
    qxtest::Bitmap bitmap(300, 40, 0);
    // A refuseAt of 0 lets all reports pass, while 2 refuses the closing one, whose code must
    // still be returned although no measuring is left.
    for (const int refuseAt : {0, 2}) {
        qxtest::ProgressLog log(refuseAt, -7);
        int32_t angle = kUnset;
        EXPECT_EQ(qx::MeasureSkew(bitmap.desc(), &angle, 10, 20), refuseAt ? -7 : RC_SUCCESS);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{10, 20}));
    }
}

// Refusals in each stage: measuring (nothing stored), histogram (angle
// stored, region back), rotation (angle stored); the bitmap never changes.
TEST(DeskewOperation, RefusalsLeaveTheBitmapUnchanged) {
    const Page page = deskew_test::slopedLinesPage(300, 100, 5);
    for (const int32_t stage : {0, 34, 67, 100}) {
        auto bitmap = makePage(kinds()[3], page, 0);
        const ZoRect rect{10, 10, 200, 90};
        ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap->desc(), &rect), RC_SUCCESS);
        const ZoHandle region = bitmap->desc()->Region;
        const auto before = bitmap->allRows();
        qxtest::ResourceCheck resources;
        // Percentage p is report number p + 1, so stage 34 is refused at the 35th call, the first
        // of the histogram.
        qxtest::ProgressLog log(stage + 1, 55);  // every percentage is one call here
        int32_t angle = kUnset;
        EXPECT_EQ(Zo_DeskewBitmap(bitmap->desc(), &angle), 55) << stage;
        EXPECT_EQ(log.calls().back(), stage);
        // The angle is stored once measuring has finished, so a refusal at 0 leaves kUnset and
        // later refusals leave the real angle.
        EXPECT_EQ(angle, stage == 0 ? kUnset : -224) << stage;
        EXPECT_EQ(bitmap->desc()->Region, region);
        // At stage 100 all rows have been turned already, and the pixels must still be the old
        // ones.
        EXPECT_EQ(bitmap->allRows(), before) << stage;
        EXPECT_TRUE(resources.ok({bitmap->desc()}));
    }
}

TEST(DeskewOperation, BadBitmapsAreRefusedBeforeAnything) {
    qxtest::Bitmap noPalette(200, 100, 8);
    qxtest::Bitmap shortPalette(200, 100, 4, 1, qxtest::grayRampEntries(4));
    qxtest::ResourceCheck resources;
    int32_t angle = kUnset;
    EXPECT_EQ(Zo_DeskewBitmap(nullptr, &angle), RC_BAD_BITMAP);
    BitmapDescriptor unallocated{};
    Zo_InitBitmapDescriptor(&unallocated, 200, 100, 8);
    EXPECT_EQ(Zo_DeskewBitmap(&unallocated, &angle), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_DeskewBitmap(noPalette.desc(), &angle), RC_BAD_BITMAP);
    // A 4-bit index reaches 16 entries, so a count of 17 must be refused. The true count is put
    // back before the bitmap is checked and destroyed.
    shortPalette.desc()->ColorCount = 17;
    EXPECT_EQ(Zo_DeskewBitmap(shortPalette.desc(), &angle), RC_BAD_BITMAP);
    shortPalette.desc()->ColorCount = 16;
    EXPECT_EQ(angle, kUnset);
    EXPECT_TRUE(resources.ok({noPalette.desc(), shortPalette.desc()}));
}

TEST(DeskewOperation, EveryAllocationFailingInTurnLeavesNothingBehind) {
    const Page page = deskew_test::slopedLinesPage(260, 110, 5);
    // The list copies each Kind out of the temporary vectors, so the references stay valid for the
    // whole loop.
    for (const Kind &kind : {kinds()[0], kinds()[2], kinds()[3], kinds()[5]}) {
        std::unique_ptr<qxtest::Bitmap> bitmap;
        std::vector<uint8_t> before;
        ZoHandle region = 0;
        qxtest::ResourceCheck resources;
        int32_t angle = kUnset;
        const int failures = qxtest::sweepAllocationFailures(
            [&] {
                bitmap.reset();
                bitmap = makePage(kind, page, 0);
                const ZoRect rect{5, 5, 100, 60};
                Zo_SetBitmapRegionRect(bitmap->desc(), &rect);
                region = bitmap->desc()->Region;
                before = bitmap->allRows();
                angle = kUnset;
            },
            [&] { return Zo_DeskewBitmap(bitmap->desc(), &angle); },
            [&](int k) {
                EXPECT_EQ(bitmap->allRows(), before) << kind.name << " k " << k;
                EXPECT_EQ(bitmap->desc()->Region, region);
                // Failures up to the end of measuring leave the angle unset, later ones find it
                // stored. No other value may appear, such as that of a half-finished search.
                EXPECT_TRUE(angle == kUnset || angle == -224) << angle;
                EXPECT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0);
            });
        EXPECT_GE(failures, 25) << kind.name;  // histogram buffer and 24 ring rows at least
        EXPECT_EQ(angle, -224);
        // The resource check began before a bitmap existed, so the last one has to go before the
        // counts can match.
        bitmap.reset();
        EXPECT_TRUE(resources.ok()) << kind.name;
    }
}

}  // namespace
