// Zo_MedianFilterBitmap against a brute-force window loop on random bitmaps
// of every depth, region and row direction; the telling cases of the median
// (line widths, even sides, sides beyond the bitmap); argument order,
// progress, refusals and allocation failures with nothing left behind.
#include <gtest/gtest.h>

#include <climits>

#include "rank_reference.h"
#include "qximg.h"

namespace {

using rankref::Samples;

// The fixture keeps no state; its parameter is the depth, which reaches randomBitmap through
// GetParam().
class MedianDepths : public testing::TestWithParam<rankref::Depth> {};

TEST_P(MedianDepths, MatchesBruteForceOnRandomBitmaps) {
    // One generator runs through all the loops, so adding or reordering a side, size or direction
    // changes the data of the cases after it.
    std::mt19937 rng(1234);
    const int32_t sides[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const int32_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {13, 7}, {17, 11}};
    for (int32_t side : sides)
        for (const auto &size : sizes)
            for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
                auto bm = rankref::randomBitmap(GetParam(), size[0], size[1], direction, rng);
                const std::vector<uint8_t> mask = rankref::randomRegion(*bm, rng);
                // The filter works in place, so the samples are copied first; the window loop must
                // read unfiltered neighbours.
                const rankref::Snapshot before = rankref::snapshot(*bm);
                // Built after the bitmap, mask and snapshot and asked right after the call, so
                // that the filter call alone lies between the two points.
                qxtest::ResourceCheck resources;
                ASSERT_EQ(Zo_MedianFilterBitmap(bm->desc(), side), RC_SUCCESS);
                EXPECT_TRUE(resources.ok({bm->desc()}));
                // The lambda gives the expected value of one channel of one pixel, computed from
                // the samples held in the snapshot.
                const std::string diff = rankref::compareFiltered(
                    *bm, before, mask, [side](const Samples &s, int32_t x, int32_t y, int c) {
                        return rankref::medianBrute(s, x, y, c, side);
                    });
                ASSERT_EQ(diff, "") << "side " << side << ", " << size[0] << "x" << size[1]
                                    << ", direction " << direction;
            }
}

// Side 5 makes two rows per step from sorted columns kept per chunk of a
// row: widths past one vector and past a chunk, even and odd heights, so
// that the last step has one row or two.
TEST_P(MedianDepths, Side5MatchesBruteForceOnWideBitmaps) {
    std::mt19937 rng(55);
    // Heights 6 and 4 split into whole pairs of rows, while 9 and 3 leave a single row for the
    // last step. With 3 or 4 rows a window of five must repeat an edge row at each position.
    const int32_t sizes[][2] = {{40, 6}, {35, 9}, {700, 4}, {171, 3}};
    for (const auto &size : sizes) {
        auto bm = rankref::randomBitmap(GetParam(), size[0], size[1], 0, rng);
        const std::vector<uint8_t> mask = rankref::randomRegion(*bm, rng);
        const rankref::Snapshot before = rankref::snapshot(*bm);
        ASSERT_EQ(Zo_MedianFilterBitmap(bm->desc(), 5), RC_SUCCESS);
        const std::string diff = rankref::compareFiltered(
            *bm, before, mask, [](const Samples &s, int32_t x, int32_t y, int c) {
                return rankref::medianBrute(s, x, y, c, 5);
            });
        ASSERT_EQ(diff, "") << size[0] << "x" << size[1];
    }
}

// GoogleTest builds the test names from the depth names, which therefore have to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Depths, MedianDepths, testing::ValuesIn(rankref::sampleDepths()),
                         [](const auto &info) { return std::string(info.param.name); });

// Sides that reach far past the bitmap, and the sides where the counters
// widen (255/256 and 65535/65536): the window is the clamped multiset.
TEST(MedianFilter, SidesBeyondTheBitmapCountEdgeSamplesRepeatedly) {
    std::mt19937 rng(77);
    // Side 257 on width 300 is the one case whose window fits inside the row, at columns 128 to
    // 171; elsewhere the side exceeds both dimensions. From 65536 on, a window holds 65536 * 65536
    // = 2^32 samples or more, too many for a 32-bit count, and the two sides near INT32_MAX give
    // an odd and an even window.
    const struct {
        int32_t side, width, height;
    } cases[] = {
        {8, 3, 2},
        {31, 5, 4},
        {40, 7, 5},
        {255, 6, 3},
        {256, 6, 3},
        {257, 300, 2},
        {65535, 4, 3},
        {65536, 4, 3},
        {100001, 3, 5},
        {INT32_MAX, 3, 2},
        {INT32_MAX - 1, 2, 3},
    };
    for (const auto &c : cases)
        for (const rankref::Depth &depth : {rankref::sampleDepths()[2], rankref::sampleDepths()[5]}) {
            auto bm = rankref::randomBitmap(depth, c.width, c.height, 0, rng);
            // No region is set in this test, so the mask marks all pixels as filtered.
            const std::vector<uint8_t> mask(static_cast<size_t>(c.width) * c.height, 1);
            const rankref::Snapshot before = rankref::snapshot(*bm);
            ASSERT_EQ(Zo_MedianFilterBitmap(bm->desc(), c.side), RC_SUCCESS) << c.side;
            const std::string diff = rankref::compareFiltered(
                *bm, before, mask, [&c](const Samples &s, int32_t x, int32_t y, int ch) {
                    // Visiting the window sample by sample is out of the question at these sides:
                    // INT32_MAX squared is about 4.6 * 10^18 samples. The next test ties this
                    // counting form to the literal one.
                    return rankref::medianCounted(s, x, y, ch, c.side);
                });
            ASSERT_EQ(diff, "") << "side " << c.side << " on " << depth.name;
        }
}

// Compares the two references with each other and does not call the filter; the expectations for
// huge sides rest on this agreement.
TEST(MedianFilter, CountedReferenceAgreesWithTheLiteralWindow) {
    std::mt19937 rng(5);
    // The bitmap is 6 x 4, so at side 13 the window covers all of it from any pixel, and clamped
    // repeats make up the rest.
    auto bm = rankref::randomBitmap(rankref::sampleDepths()[5], 6, 4, 0, rng);
    const Samples s = rankref::samplesOf(*bm);
    for (int64_t side : {1, 2, 5, 8, 13})
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                for (int c = 0; c < s.b; ++c)
                    ASSERT_EQ(rankref::medianBrute(s, x, y, c, side),
                              rankref::medianCounted(s, x, y, c, side));
}

// Gray bitmap from rows of text: '#' = 255, '.' = 0.
std::unique_ptr<qxtest::Bitmap> grayFrom(const std::vector<std::string> &rows,
                                         int32_t direction = 0) {
    // The width comes from the first row, so there must be at least one row and the others must be
    // no shorter; the indexing below does not check.
    auto bm = std::make_unique<qxtest::Bitmap>(static_cast<int32_t>(rows[0].size()),
                                               static_cast<int32_t>(rows.size()), 0, ZO_ORDER_BGR,
                                               std::vector<uint8_t>{}, direction);
    bm->fillWith([&](int32_t x, int32_t y) {
        return rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? 255u : 0u;
    });
    return bm;
}

// Counts exact 255 and nothing near it. That is enough here, because a median is one of the
// window's samples and these bitmaps hold 0 and 255.
int countWhite(const qxtest::Bitmap &bm) {
    int n = 0;
    for (int32_t y = 0; y < bm.height(); ++y)
        for (int32_t x = 0; x < bm.width(); ++x) n += bm.get(x, y) == 255;
    return n;
}

TEST(MedianFilter, Side3RemovesSpecksAndThinLinesButKeepsThickOnes) {
    // White needs five of the nine samples. A speck gives one and a one-pixel line three, so both
    // vanish. Along a two-pixel line six of nine are white and the line stays, while its
    // neighbours see three and stay black: 2 rows of 6 leave 12, 2 columns of 4 leave 8.
    const struct {
        const char *what;
        std::vector<std::string> rows;
        int whiteAfter;
    } cases[] = {
        {"speck", {".....", ".....", "..#..", ".....", "....."}, 0},
        {"horizontal line", {"......", "######", "......", "......"}, 0},
        {"vertical line", {"..#...", "..#...", "..#...", "..#..."}, 0},
        {"two-pixel line", {"......", "######", "######", "......", "......"}, 12},
        {"two-pixel column", {"..##..", "..##..", "..##..", "..##.."}, 8},
    };
    for (const auto &c : cases) {
        auto bm = grayFrom(c.rows);
        ASSERT_EQ(Zo_MedianFilterBitmap(bm->desc(), 3), RC_SUCCESS);
        EXPECT_EQ(countWhite(*bm), c.whiteAfter) << c.what;
    }
}

TEST(MedianFilter, UniformBitmapsStayUniform) {
    for (int32_t side : {1, 2, 3, 4, 5, 8, 20}) {
        qxtest::Bitmap bm(9, 6, 24);
        // The three bytes differ, so a sample taken from the wrong channel, for instance at a
        // clamped edge, would show. Side 20 exceeds both dimensions.
        bm.fill(0x123456);
        ASSERT_EQ(Zo_MedianFilterBitmap(bm.desc(), side), RC_SUCCESS);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(bm.get(x, y), 0x123456u) << side;
    }
}

// Even sides reach one further toward higher column and stored row numbers,
// whatever the row direction; the lower middle value is taken.
TEST(MedianFilter, EvenSidesUseStoredRowsAndTheLowerMiddle) {
    for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
        qxtest::Bitmap bm(2, 2, 0, ZO_ORDER_BGR, {}, direction);
        bm.set(0, 0, 10);
        bm.set(1, 0, 20);
        bm.set(0, 1, 30);
        bm.set(1, 1, 40);
        ASSERT_EQ(Zo_MedianFilterBitmap(bm.desc(), 2), RC_SUCCESS);
        EXPECT_EQ(bm.get(0, 0), 20u);  // second smallest of 10, 20, 30, 40
        EXPECT_EQ(bm.get(1, 0), 20u);  // 20, 20, 40, 40
        EXPECT_EQ(bm.get(0, 1), 30u);  // 30, 40, 30, 40
        // Column 2 and row 2 both clamp to 1, so the window is 40 four times.
        EXPECT_EQ(bm.get(1, 1), 40u);
    }
    qxtest::Bitmap bm(4, 1, 0);
    bm.fillWith([](int32_t x, int32_t) { return static_cast<uint32_t>(10 * x); });
    ASSERT_EQ(Zo_MedianFilterBitmap(bm.desc(), 4), RC_SUCCESS);
    // Pixel 0: columns -1..2 of one row, four times: 0 0 10 20 each; the
    // eighth smallest of sixteen is 0.
    EXPECT_EQ(bm.get(0, 0), 0u);
    // The single row counts four times, so the eighth of sixteen samples is the second of the four
    // column values listed.
    EXPECT_EQ(bm.get(1, 0), 10u);  // 0 10 20 30
    EXPECT_EQ(bm.get(2, 0), 20u);  // 10 20 30 30
    EXPECT_EQ(bm.get(3, 0), 30u);  // 20 30 30 30
}

// Each channel's median comes from its own sample, so the result can be a
// colour that no pixel of the window has.
TEST(MedianFilter, ChannelsAreChosenSeparately) {
    qxtest::Bitmap bm(3, 3, 24);  // stored value = blue | green << 8 | red << 16
    bm.fillWith([](int32_t x, int32_t y) {
        const uint32_t i = static_cast<uint32_t>(3 * y + x);
        // Each channel takes 0, 10 .. 80 once over the nine pixels, in a shifted order, so each
        // median is 40. Red has its 40 at i = 4, green at i = 1 and blue at i = 7; the centre
        // pixel itself starts as red 40, green 70, blue 10.
        const uint32_t red = 10 * i, green = 10 * ((i + 3) % 9), blue = 10 * ((i + 6) % 9);
        return blue | green << 8 | red << 16;
    });
    ASSERT_EQ(Zo_MedianFilterBitmap(bm.desc(), 3), RC_SUCCESS);
    // Checked at the centre alone, the one position whose window holds all nine pixels without
    // repeats.
    EXPECT_EQ(bm.get(1, 1), 40u | 40u << 8 | 40u << 16);
}

TEST(MedianFilter, RefusesBadSidesBeforeLookingAtTheBitmap) {
    qxtest::Bitmap bm(5, 4, 24);
    std::mt19937 rng(3);
    bm.fillRandom(rng);
    const auto rows = bm.allRows();
    BitmapDescriptor unallocated{};
    qxtest::ProgressLog log;
    qxtest::ResourceCheck resources;
    for (int32_t side : {0, -1, -3, INT32_MIN}) {
        // Two arguments are wrong at once here, so the code returned shows which one is examined
        // first.
        EXPECT_EQ(Zo_MedianFilterBitmap(nullptr, side), RC_BAD_PARAMETER) << side;
        EXPECT_EQ(Zo_MedianFilterBitmap(&unallocated, side), RC_BAD_PARAMETER) << side;
        EXPECT_EQ(Zo_MedianFilterBitmap(bm.desc(), side), RC_BAD_PARAMETER) << side;
    }
    // Side 1 belongs here too: its median is the sample itself, yet a missing bitmap must still be
    // refused.
    for (int32_t side : {1, 3, 5}) {
        EXPECT_EQ(Zo_MedianFilterBitmap(nullptr, side), RC_BAD_BITMAP) << side;
        EXPECT_EQ(Zo_MedianFilterBitmap(&unallocated, side), RC_BAD_BITMAP) << side;
    }
    EXPECT_EQ(bm.allRows(), rows);
    EXPECT_TRUE(log.calls().empty());
    EXPECT_TRUE(resources.ok({bm.desc()}));
}

TEST(MedianFilter, ReportsProgressOverStoredRowsAndStopsWhenRefused) {
    for (int32_t side : {3, 5}) {
        std::mt19937 rng(side);
        qxtest::Bitmap bm(6, 7, 0);
        bm.fillRandom(rng);
        const auto original = bm.allRows();
        {
            qxtest::ProgressLog log;
            ASSERT_EQ(Zo_MedianFilterBitmap(bm.desc(), side), RC_SUCCESS);
            // Seven rows give eight calls, one before the first row and one after each row, with
            // 100 * done / 7 rounded down: 3 rows give 42, 4 give 57. Side 5 must report row by
            // row as well, although it computes rows in pairs.
            EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
        }
        const auto filtered = bm.allRows();
        const size_t line = static_cast<size_t>(bm.desc()->BytesPerLine);
        // Call 1 comes before any row is written, call 4 after three rows and call 8 after all
        // seven, so the last still returns 42 on a fully filtered bitmap. For side 5, call 4 falls
        // between the two rows of a pair.
        for (int refuse : {1, 4, 8}) {
            // The run before left the bitmap partly or wholly filtered, so the original rows are
            // put back first.
            for (int32_t y = 0; y < 7; ++y)
                bm.setRow(y, std::vector<uint8_t>(
                                 original.begin() + static_cast<ptrdiff_t>(y * line),
                                 original.begin() + static_cast<ptrdiff_t>((y + 1) * line)));
            qxtest::ResourceCheck resources;
            qxtest::ProgressLog log(refuse, 42);
            EXPECT_EQ(Zo_MedianFilterBitmap(bm.desc(), side), 42);
            EXPECT_TRUE(resources.ok({bm.desc()}));
            const auto now = bm.allRows();
            const size_t done = static_cast<size_t>(refuse - 1) * line;  // rows written
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<ptrdiff_t>(done),
                                   filtered.begin()));
            // The rows from the refused one on must be untouched; for refuse = 8 this range is
            // empty.
            EXPECT_TRUE(std::equal(now.begin() + static_cast<ptrdiff_t>(done), now.end(),
                                   original.begin() + static_cast<ptrdiff_t>(done)));
        }
    }
}

TEST(MedianFilter, EveryAllocationFailureLeavesTheBitmapAndNothingBehind) {
    for (int32_t side : {3, 2, 5, 9, 300}) {
        for (const rankref::Depth &depth : {rankref::sampleDepths()[2], rankref::sampleDepths()[3]}) {
            std::mt19937 rng(9);
            auto bm = rankref::randomBitmap(depth, 11, 6, 0, rng);
            // The mask returned is dropped because whole rows are compared below; the region stays
            // set on the bitmap.
            rankref::randomRegion(*bm, rng);
            // One copy serves the whole sweep, since a failed attempt must leave the rows as they
            // were for the next.
            const auto original = bm->allRows();
            std::unique_ptr<qxtest::ResourceCheck> resources;
            std::unique_ptr<qxtest::ProgressLog> log;
            const int failures = qxtest::sweepAllocationFailures(
                [&] {
                    // Without this the assignment below would construct the new log while the old
                    // one still lived, and destroy the old one after it.
                    log.reset();
                    resources = std::make_unique<qxtest::ResourceCheck>();
                    log = std::make_unique<qxtest::ProgressLog>();
                },
                [&] { return Zo_MedianFilterBitmap(bm->desc(), side); },
                [&](int k) {
                    EXPECT_TRUE(resources->ok({bm->desc()})) << "side " << side << ", k " << k;
                    EXPECT_EQ(bm->allRows(), original) << "side " << side << ", k " << k;
                    // An empty log shows that the failing allocation came before the first
                    // progress call, and so before any row was written.
                    EXPECT_TRUE(log->calls().empty()) << "side " << side << ", k " << k;
                });
            // Also guards against a sweep in which nothing failed, where the checks above would
            // not have run.
            EXPECT_GT(failures, 3) << side;
            EXPECT_TRUE(resources->ok({bm->desc()}));
        }
    }
}

}  // namespace
