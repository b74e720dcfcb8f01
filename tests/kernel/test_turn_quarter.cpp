// Exact quarter turns and flips: round trips for every depth at odd widths
// and both row directions, one turn and each flip against a per-pixel
// reference, palette and region rules, refusals that leave the bitmap as it
// was, and bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "qxkrn_geometry.h"
#include "qxtest.h"

namespace {

// One layout for the sweeps below. The bits and rowDirection values go straight to qxtest::Bitmap,
// and the first test also expects rowDirection back from the descriptor after each turn.
struct Depth {
    int32_t bits;
    int32_t rowDirection;
};

// The 3, 5 and 7 bit entries are sizes that do not divide a byte evenly. Bottom-up rows are tried
// at one depth below a byte and one of whole bytes.
const Depth kDepths[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0},
                         {16, 0}, {24, 0}, {32, 0}, {1, ZO_ROWS_BOTTOM_UP}, {24, ZO_ROWS_BOTTOM_UP}};

// Four random bytes for each of 2^bits entries, so 4 bits gives 64 bytes. The early return has to
// come before the shift: 4u << 32 is undefined, and deeper bitmaps take an empty palette here.
std::vector<uint8_t> randomPalette(int32_t bits, std::mt19937 &rng) {
    if (bits > 8) return {};
    std::vector<uint8_t> entries(4u << bits);
    for (uint8_t &e : entries) e = static_cast<uint8_t>(rng());
    return entries;
}

// Every displayed pixel, row after row.
std::vector<uint32_t> shown(const qxtest::Bitmap &b) {
    std::vector<uint32_t> all;
    // The order is row-major with no width recorded, so two results are comparable only when both
    // bitmaps have the same width.
    for (int32_t y = 0; y < b.height(); ++y)
        for (int32_t x = 0; x < b.width(); ++x) all.push_back(b.getShown(x, y));
    return all;
}

TEST(KernelQuarterTurns, FourTurnsAndTwoFlipsGiveTheOriginalAtEveryDepth) {
    // A fixed seed gives the same palettes and pixels on each run, so a failure can be reproduced.
    std::mt19937 rng(11);
    for (const Depth &d : kDepths) {
        // At 1 bit, 13 pixels end 5 bits into the second byte and 67 end 3 bits into the ninth.
        // Width 1 becomes a bitmap one row high after a turn.
        for (const int32_t width : {1, 13, 67}) {
            SCOPED_TRACE(::testing::Message() << d.bits << " bits, width " << width
                                              << ", row direction " << d.rowDirection);
            qxtest::Bitmap b(width, 9, d.bits, ZO_ORDER_BGR, randomPalette(d.bits, rng), d.rowDirection);
            b.fillRandom(rng);
            const std::vector<uint32_t> original = shown(b);
            const std::vector<uint8_t> palette = b.paletteBytes();
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(Zo_TurnBitmapQuarters(b.desc(), 1), RC_SUCCESS);
                // An odd number of turns done so far leaves the sides swapped: after i = 0 the
                // width is 9, after i = 1 it is the starting width again.
                EXPECT_EQ(b.width(), i % 2 == 0 ? 9 : width);
                EXPECT_EQ(b.desc()->RowDirection, d.rowDirection);
                EXPECT_EQ(b.paletteBytes(), palette);
                // Checked after each turn, so that a descriptor left inconsistent by one turn is
                // caught before the next one works on it.
                ASSERT_EQ(Zo_CheckBitmap(b.desc()), RC_SUCCESS);
            }
            // Pixels are compared only now, since the turns in between show a different picture.
            // Four turns the wrong way round would also end here, so the direction is left to the
            // per-pixel test below.
            EXPECT_EQ(shown(b), original);
            // Each flip is its own inverse, so applying it twice must restore every pixel.
            for (const int32_t axis : {ZO_FLIP_HORIZONTAL, ZO_FLIP_VERTICAL}) {
                ASSERT_EQ(Zo_FlipBitmap(b.desc(), axis), RC_SUCCESS);
                ASSERT_EQ(Zo_FlipBitmap(b.desc(), axis), RC_SUCCESS);
                EXPECT_EQ(shown(b), original) << "axis " << axis;
            }
            // Counts are signed: 3 and -3 cancel out, which ties the negative direction to the
            // positive one.
            ASSERT_EQ(Zo_TurnBitmapQuarters(b.desc(), 3), RC_SUCCESS);
            ASSERT_EQ(Zo_TurnBitmapQuarters(b.desc(), -3), RC_SUCCESS);
            EXPECT_EQ(shown(b), original) << "270 then -270";
        }
    }
}

// Where displayed pixel (x, y) of the result comes from in a W x H source.
struct Move {
    const char *name;
    // Zero is free to mark a turn because Zo_FlipBitmap refuses it as an axis.
    int32_t quarters, axis;  // axis 0: a turn
    // True for odd quarter counts, where the result is h wide and w high.
    bool swaps;
    // Works backwards from result to source, with w and h always the source size, so that each
    // result pixel is checked exactly once.
    void (*from)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t &sx, int32_t &sy);
};

// In the "90" entry, result pixel (0, 0) comes from source (0, h - 1), the bottom-left corner,
// which makes a positive quarter a clockwise turn. In "270" it comes from (w - 1, 0), the
// top-right corner.
const Move kMoves[] = {
    {"90", 1, 0, true, [](int32_t x, int32_t y, int32_t, int32_t h, int32_t &sx, int32_t &sy) { sx = y, sy = h - 1 - x; }},
    {"180", 2, 0, false, [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t &sx, int32_t &sy) { sx = w - 1 - x, sy = h - 1 - y; }},
    {"270", 3, 0, true, [](int32_t x, int32_t y, int32_t w, int32_t, int32_t &sx, int32_t &sy) { sx = w - 1 - y, sy = x; }},
    {"flip left-right", 0, ZO_FLIP_HORIZONTAL, false, [](int32_t x, int32_t y, int32_t w, int32_t, int32_t &sx, int32_t &sy) { sx = w - 1 - x, sy = y; }},
    {"flip top-bottom", 0, ZO_FLIP_VERTICAL, false, [](int32_t x, int32_t y, int32_t, int32_t h, int32_t &sx, int32_t &sy) { sx = x, sy = h - 1 - y; }},
};

TEST(KernelQuarterTurns, EachMoveMatchesAPerPixelReference) {
    std::mt19937 rng(5);
    for (const Depth &d : kDepths) {
        for (const Move &m : kMoves) {
            SCOPED_TRACE(::testing::Message() << d.bits << " bits, " << m.name);
            const int32_t w = 37, h = 70;  // more rows than one band of the turn
            qxtest::Bitmap source(w, h, d.bits, ZO_ORDER_BGR, randomPalette(d.bits, rng), d.rowDirection);
            source.fillRandom(rng);
            // The move works in place, so a second bitmap with the same palette, rows and row
            // direction is changed while source stays as the reference.
            qxtest::Bitmap b(w, h, d.bits, ZO_ORDER_BGR, source.paletteBytes(), d.rowDirection);
            for (int32_t y = 0; y < h; ++y) b.setRow(y, source.row(y));
            const int rc = m.axis == 0 ? Zo_TurnBitmapQuarters(b.desc(), m.quarters)
                                       : Zo_FlipBitmap(b.desc(), m.axis);
            ASSERT_EQ(rc, RC_SUCCESS);
            // The size is asserted before the loop because the formulas in kMoves stay inside the
            // source only for a result of the right shape.
            ASSERT_EQ(b.width(), m.swaps ? h : w);
            ASSERT_EQ(b.height(), m.swaps ? w : h);
            int wrong = 0;
            for (int32_t y = 0; y < b.height(); ++y) {
                for (int32_t x = 0; x < b.width(); ++x) {
                    int32_t sx = 0, sy = 0;
                    m.from(x, y, w, h, sx, sy);
                    // Adds 0 or 1 per pixel, so a broken move gives one failure with a count
                    // instead of up to 2590 messages.
                    wrong += b.getShown(x, y) != source.getShown(sx, sy);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(KernelQuarterTurns, RegionIsFreedAndZeroQuartersChangesNothing) {
    std::mt19937 rng(3);
    qxtest::Bitmap b(10, 6, 8);
    b.fillRandom(rng);
    const std::vector<uint8_t> before = b.allRows();
    const ZoRect rect{1, 1, 4, 3};
    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &rect), RC_SUCCESS);
    qxtest::ProgressLog log;
    // Eight quarters are two whole turns. Nothing may move, yet the call still has to report 100
    // as its last progress value.
    EXPECT_EQ(Zo_TurnBitmapQuarters(b.desc(), 8), RC_SUCCESS);
    EXPECT_EQ(b.allRows(), before);
    EXPECT_NE(b.desc()->Region, 0u) << "no turn, region kept";
    EXPECT_EQ(log.calls().back(), 100);
    for (const int32_t quarters : {1, 2}) {
        // Set again on each pass because the turn before has freed the region. The rectangle also
        // fits the 6 x 10 shape that one quarter leaves behind.
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &rect), RC_SUCCESS);
        ASSERT_EQ(Zo_TurnBitmapQuarters(b.desc(), quarters), RC_SUCCESS);
        EXPECT_EQ(b.desc()->Region, 0u) << quarters;
        uint64_t area = 0;
        ASSERT_EQ(Zo_GetRegionArea(b.desc(), &area), RC_SUCCESS);
        // With no region the area is the whole bitmap, 10 x 6 = 60 pixels, whichever way round the
        // sides are.
        EXPECT_EQ(area, 60u);
    }
    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &rect), RC_SUCCESS);
    ASSERT_EQ(Zo_FlipBitmap(b.desc(), ZO_FLIP_VERTICAL), RC_SUCCESS);
    EXPECT_EQ(b.desc()->Region, 0u);
}

TEST(KernelQuarterTurns, RefusalsAndFailedAllocationsLeaveTheBitmapAsItWas) {
    std::mt19937 rng(9);
    // Declared outside the inner block, so that the bitmap and its region are gone by the time
    // ok() is asked.
    const qxtest::ResourceCheck resources;
    {
        qxtest::Bitmap b(45, 40, 4, ZO_ORDER_BGR, randomPalette(4, rng));
        b.fillRandom(rng);
        const ZoRect rect{2, 2, 9, 9};
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &rect), RC_SUCCESS);
        // A copy of the whole struct, so that memcmp notices a change in any field, the region
        // handle included.
        const BitmapDescriptor descriptor = *b.desc();
        const std::vector<uint8_t> rows = b.allRows();
        for (const int32_t quarters : {1, 2, 3}) {
            // The value -77 given to the log must come back as the result of the turn, with
            // neither descriptor nor rows touched.
            qxtest::ProgressLog log(3, -77);
            EXPECT_EQ(Zo_TurnBitmapQuarters(b.desc(), quarters), -77) << quarters;
            EXPECT_EQ(std::memcmp(b.desc(), &descriptor, sizeof descriptor), 0) << quarters;
            EXPECT_EQ(b.allRows(), rows) << quarters;
        }
        {
            // A stop value of 0 must be passed on as 0 too, and no half-flipped rows may remain.
            qxtest::ProgressLog log(2, 0);
            EXPECT_EQ(Zo_FlipBitmap(b.desc(), ZO_FLIP_HORIZONTAL), 0);
            EXPECT_EQ(b.allRows(), rows);
        }
        for (const int32_t quarters : {1, 2}) {
            Zo_FailAllocationsAfter(0);
            const int rc = Zo_TurnBitmapQuarters(b.desc(), quarters);
            // The limit is lifted before anything is checked, so that it cannot affect the calls
            // that follow.
            Zo_FailAllocationsAfter(-1);
            EXPECT_EQ(rc, RC_NO_MEMORY) << quarters;
            EXPECT_EQ(std::memcmp(b.desc(), &descriptor, sizeof descriptor), 0) << quarters;
            EXPECT_EQ(b.allRows(), rows);
        }
        EXPECT_EQ(Zo_CheckBitmap(b.desc()), RC_SUCCESS);
    }
    EXPECT_TRUE(resources.ok());
}

TEST(KernelQuarterTurns, RefusesBadBitmapsAndAxes) {
    qxtest::Bitmap b(4, 4, 8);
    // Only the copy loses its flags; b stays valid for the axis checks at the end.
    BitmapDescriptor unallocated = *b.desc();
    unallocated.Flags = 0;
    EXPECT_EQ(Zo_TurnBitmapQuarters(nullptr, 1), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_TurnBitmapQuarters(&unallocated, 1), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_FlipBitmap(&unallocated, ZO_FLIP_VERTICAL), RC_BAD_BITMAP);
    // The bitmap is good here, so a refusal can only be due to the axis.
    for (const int32_t axis : {0, 3, -1}) EXPECT_EQ(Zo_FlipBitmap(b.desc(), axis), RC_BAD_PARAMETER) << axis;
}

}  // namespace
