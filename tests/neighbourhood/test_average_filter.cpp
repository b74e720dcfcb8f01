// Zo_AverageFilterBitmap against the brute-force box mean on every depth,
// awkward sizes, regions and sides (even, beyond the bitmap, and so large
// that the sums need 64 and 128 bits), plus rounding, progress and release.
#include <gtest/gtest.h>

#include <random>

#include "linear_reference.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"

namespace {

using linearref::RegionKind;

// Calls Zo_AverageFilterBitmap as a user of the library would and judges the pixels it leaves. The
// filter works in place, so each comparison with a reference takes a snapshot before the call and
// passes it with a region mask to compareFiltered, while small cases use results worked out by
// hand. Moderate sides are checked against averageBrute; sides too large for a loop over N²
// positions use averageCounted, which is itself checked against averageBrute. The last tests
// follow the progress reports and force allocation failures, asking which rows were written and
// whether resources were released.
class AverageFilterReference : public ::testing::TestWithParam<linearref::Depth> {};

TEST_P(AverageFilterReference, MatchesBruteForce) {
    // The sides run past most of the sizes, so edge repeats are exercised heavily: on the
    // one-pixel bitmap with side 9, all 81 window positions read the same pixel.
    linearref::expectMatchesReference(
        GetParam(), 200 + GetParam().bits * 7 + GetParam().order, {{1, 1}, {1, 6}, {7, 1}, {7, 5}, {33, 17}, {2, 3}}, {1, 2, 3, 4, 5, 8, 9},
        [](BitmapDescriptor *b, int32_t side) { return Zo_AverageFilterBitmap(b, side); },
        [](const linearref::Samples &s, int32_t side, bool bottomUp) { (void)bottomUp;
            // The row direction is ignored because the window is laid over stored rows: an even
            // side leans the same way in storage whether the bitmap is top-down or bottom-up.
            return linearref::averageBrute(s, side); });
}

// gtest needs parameter names that are unique and made of letters, digits and underscores, so a
// depth added to allDepths() must have such a name.
INSTANTIATE_TEST_SUITE_P(Depths, AverageFilterReference, ::testing::ValuesIn(linearref::allDepths()),
                         [](const auto &info) { return std::string(info.param.name); });

// The side is checked first: a null bitmap with side 0 gives RC_BAD_PARAMETER, and RC_BAD_BITMAP
// appears only once the side is acceptable.
TEST(AverageFilter, RefusesSidesBelowOneBeforeTheBitmap) {
    auto bitmap = linearref::grayBitmap({{1, 2}, {3, 4}}, 0, linearref::RowsAre::Stored);
    for (int32_t side : {0, -1, INT32_MIN}) {
        EXPECT_EQ(Zo_AverageFilterBitmap(bitmap->desc(), side), RC_BAD_PARAMETER);
        EXPECT_EQ(Zo_AverageFilterBitmap(nullptr, side), RC_BAD_PARAMETER);
    }
    EXPECT_EQ(Zo_AverageFilterBitmap(nullptr, 3), RC_BAD_BITMAP);
    // A zeroed descriptor is a non-null pointer with no pixels behind it, and must be refused with
    // the same code as null.
    BitmapDescriptor unallocated{};
    EXPECT_EQ(Zo_AverageFilterBitmap(&unallocated, 3), RC_BAD_BITMAP);
    EXPECT_EQ(bitmap->get(1, 1), 4u);
}

TEST(AverageFilter, MeansRoundDown) {
    // Eight zeros and one 8 give 0; nine samples summing to 17 give 1.
    auto one = linearref::grayBitmap({{0, 0, 0}, {0, 8, 0}, {0, 0, 0}}, 0, linearref::RowsAre::Stored);
    // 8 / 9 is 0.89 and 17 / 9 is 1.89, so rounding to nearest would give 1 and 2 where these two
    // bitmaps expect 0 and 1.
    ASSERT_EQ(Zo_AverageFilterBitmap(one->desc(), 3), RC_SUCCESS);
    EXPECT_EQ(one->get(1, 1), 0u);
    auto two = linearref::grayBitmap({{1, 2, 3}, {1, 1, 1}, {2, 3, 3}}, 0, linearref::RowsAre::Stored);
    ASSERT_EQ(Zo_AverageFilterBitmap(two->desc(), 3), RC_SUCCESS);
    EXPECT_EQ(two->get(1, 1), 1u);
    // At the corner row 0 and column 0 count twice:
    // (2 * (2 * 1 + 2) + (2 * 4 + 5)) / 9 = 21 / 9 = 2.
    auto top = linearref::grayBitmap({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0, linearref::RowsAre::Stored);
    ASSERT_EQ(Zo_AverageFilterBitmap(top->desc(), 3), RC_SUCCESS);
    EXPECT_EQ(top->get(0, 0), 2u);
}

TEST(AverageFilter, EvenSideTwoUsesStoredRowsDownAndRight) {
    // N = 2 on stored rows: the pixel, the one right, the stored row after.
    for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
        auto b = linearref::grayBitmap({{0, 4, 8}, {16, 32, 100}}, direction, linearref::RowsAre::Stored);
        ASSERT_EQ(Zo_AverageFilterBitmap(b->desc(), 2), RC_SUCCESS);
        // Top left is (0 + 4 + 16 + 32) / 4 = 13. In the last column the right neighbour is the
        // pixel itself, giving (8 + 8 + 100 + 100) / 4 = 54; in the last stored row that row
        // counts twice, giving 2 * (16 + 32) / 4 = 24.
        const uint32_t want[2][3] = {{13, 36, 54}, {24, 66, 100}};
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(b->get(x, y), want[y][x]) << direction;
        }
    }
}

TEST(AverageFilter, IdentityCases) {
    std::mt19937 rng(41);
    // N = 1 changes nothing; a uniform bitmap stays uniform for every N; a
    // one-pixel bitmap is unchanged for every N.
    auto any = linearref::makeBitmap(linearref::allDepths()[9], 13, 6, 0, rng);
    const auto before = any->allRows();
    ASSERT_EQ(Zo_AverageFilterBitmap(any->desc(), 1), RC_SUCCESS);
    EXPECT_EQ(any->allRows(), before);
    // 16 and 17 lie on either side of the largest 16-bit window sum (255 * 16² = 65280, 255 * 17²
    // = 73695), and 4104 and 4105 do the same for 32 bits.
    for (int32_t side : {2, 3, 16, 17, 100, 4104, 4105, 70000, 268435456, INT32_MAX}) {
        qxtest::Bitmap uniform(5, 3, 24);
        // The three bytes differ, so mixed-up channels would show. Each sum is an exact multiple
        // of N², the case where a quotient slightly too low drops a whole level, such as 2295 / 9
        // becoming 254 instead of 255.
        uniform.fill(0xfe01ff);
        ASSERT_EQ(Zo_AverageFilterBitmap(uniform.desc(), side), RC_SUCCESS);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(uniform.get(x, y), 0xfe01ffu) << side;
        }
        qxtest::Bitmap single(1, 1, 0);
        single.fill(201);
        ASSERT_EQ(Zo_AverageFilterBitmap(single.desc(), side), RC_SUCCESS);
        EXPECT_EQ(single.get(0, 0), 201u) << side;
    }
}

TEST(AverageFilter, SidesFarBeyondTheBitmapCountEdgeRepeats) {
    // Sides whose sums need 32, 64 and 128 bits, against the window counted
    // by each row's and column's repeats.
    std::mt19937 rng(42);
    // Nearly all of these windows are edge repeats. Side 7 at column 0 of a 4-pixel row covers
    // columns -3 to 3, so column 0 counts four times and columns 1 to 3 once each.
    for (int32_t side : {6, 7, 257, 4104, 4105, 65535, 268435455, 268435457, INT32_MAX - 1, INT32_MAX}) {
        auto bitmap = linearref::makeBitmap(linearref::allDepths()[8], 4, 3, 0, rng);
        const auto before = linearref::snapshot(*bitmap);
        ASSERT_EQ(Zo_AverageFilterBitmap(bitmap->desc(), side), RC_SUCCESS);
        // No region is set, so all 4 x 3 = 12 pixels count as inside.
        const auto mask = std::vector<uint8_t>(12, 1);
        EXPECT_EQ(linearref::compareFiltered(*bitmap, before, mask, linearref::averageCounted(before.samples, side)), "")
            << "side " << side;
    }
    // The counted reference agrees with the brute force where both run.
    auto bitmap = linearref::makeBitmap(linearref::allDepths()[8], 5, 4, 0, rng);
    const auto s = linearref::samplesOf(*bitmap);
    // The sides lie below, at and above the 5 x 4 size, so agreement covers windows with few
    // repeats and windows made mostly of them.
    for (int32_t side : {1, 2, 5, 6, 11}) {
        EXPECT_EQ(linearref::averageCounted(s, side).data, linearref::averageBrute(s, side).data) << side;
    }
}

// Sides 17 to 257 keep 16-bit row sums under 32-bit window sums: random
// content, and white everywhere so that a row sum reaches 255 N (65535 at
// N = 257); side 258 is the first with 32-bit row sums.
TEST(AverageFilter, NarrowRowSumsHoldTheLargestRowSums) {
    std::mt19937 rng(31);
    for (int32_t side : {17, 31, 257, 258}) {
        for (bool white : {false, true}) {
            // At 300 pixels the row is wider than every side here, so some windows hold no
            // repeats: for side 257 these are columns 128 to 171.
            auto bitmap = linearref::makeBitmap(linearref::allDepths()[8], 300, 3, 0, rng);
            if (white) bitmap->fill(0xFFFFFF);
            // The snapshot has to follow the fill, or the reference would be computed from the
            // random pixels that white replaced.
            const auto before = linearref::snapshot(*bitmap);
            ASSERT_EQ(Zo_AverageFilterBitmap(bitmap->desc(), side), RC_SUCCESS);
            const auto mask = std::vector<uint8_t>(300 * 3, 1);
            EXPECT_EQ(linearref::compareFiltered(*bitmap, before, mask,
                                              linearref::averageCounted(before.samples, side)),
                      "")
                << "side " << side << (white ? ", white" : ", random");
        }
    }
}

TEST(AverageFilter, ProgressAndRefusal) {
    std::mt19937 rng(43);
    auto pristine = linearref::makeBitmap(linearref::allDepths()[4], 6, 7, ZO_ROWS_BOTTOM_UP, rng);
    // One copy is filtered to the end while pristine stays unfiltered, giving both states a row
    // can be in after a refusal.
    auto whole = linearref::clone(*pristine);
    {
        qxtest::ProgressLog log;
        ASSERT_EQ(Zo_AverageFilterBitmap(whole->desc(), 4), RC_SUCCESS);
        // One report of 0 comes before the work and one after each of the 7 rows, as 100 * rows /
        // 7 rounded down: 3 rows give 42, 4 give 57.
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
    }
    // Eight values cover every report, from the 0 before any row is written to the 100 after the
    // last; even that final refusal is returned as 5.
    for (int refuse = 1; refuse <= 8; ++refuse) {
        auto b = linearref::clone(*pristine);
        qxtest::ResourceCheck resources;
        qxtest::ProgressLog log(refuse, 5);
        ASSERT_EQ(Zo_AverageFilterBitmap(b->desc(), 4), 5);
        // Stored rows before refuse - 1 are averaged, the rest untouched.
        for (int32_t y = 0; y < 7; ++y) {
            // Finished rows are kept, not rolled back. Refusing report 4 comes after three rows,
            // so rows 0 to 2 match the full result and rows 3 to 6 the original.
            EXPECT_EQ(b->row(y), (y < refuse - 1 ? whole : pristine)->row(y)) << refuse << " row " << y;
        }
        EXPECT_TRUE(resources.ok({b->desc()}));
    }
}

TEST(AverageFilter, EveryAllocationFailureReleasesEverything) {
    std::mt19937 rng(44);
    for (const auto &depth : {linearref::allDepths()[4], linearref::allDepths()[5], linearref::allDepths()[11]}) {
        // Sides 3 and 6 fit 16-bit window sums (255 * 36 = 9180), while 40000 needs 64-bit ones
        // (255 * 40000² = 408,000,000,000).
        for (int32_t side : {3, 6, 40000}) {
            std::unique_ptr<qxtest::Bitmap> bitmap;
            linearref::Snapshot before;
            std::vector<uint8_t> mask;
            std::unique_ptr<qxtest::ResourceCheck> resources;
            const int failures = qxtest::sweepAllocationFailures(
                [&] {
                    // The generator moves on with each setup, so the bitmap, mask and snapshot
                    // must be renewed together or they would describe different pixels.
                    bitmap = linearref::makeBitmap(depth, 7, 5, 0, rng);
                    mask = linearref::setRegion(*bitmap, RegionKind::Rect, rng);
                    before = linearref::snapshot(*bitmap);
                    resources = std::make_unique<qxtest::ResourceCheck>();
                },
                [&] { return Zo_AverageFilterBitmap(bitmap->desc(), side); },
                [&](int k) {
                    EXPECT_TRUE(resources->ok({bitmap->desc()})) << depth.name << " failing after " << k;
                    // A failed call must leave every stored value as it was, so the filter may not
                    // write to the bitmap while an allocation can still fail.
                    EXPECT_EQ(linearref::snapshot(*bitmap).raw, before.raw);
                });
            EXPECT_GT(failures, 2);
            EXPECT_TRUE(resources->ok({bitmap->desc()}));
            // The bitmap now holds the result of the run that succeeded, and before and mask come
            // from that same run's setup.
            EXPECT_EQ(linearref::compareFiltered(*bitmap, before, mask, linearref::averageCounted(before.samples, side)), "");
        }
    }
}

}  // namespace
