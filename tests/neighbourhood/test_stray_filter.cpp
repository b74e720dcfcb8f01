// Zo_DespeckleBitmap: the 1-bit speck rule on packed bits and the sample
// rule (median when the difference exceeds 128) against brute-force loops
// on random bitmaps, regions and row directions; the telling specks, lines
// and corners; the packed kernel against the neighbourhood-code form;
// progress, refusals and allocation failures with nothing left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "rank_reference.h"
#include "neighbourhood/stray_bits.h"
#include "qximg.h"
#include "reference/stray_bits.h"

namespace {

using rankref::Samples;

// 1-bit bitmap from rows of text, '#' = 1, by stored row.
std::unique_ptr<qxtest::Bitmap> bitsFrom(const std::vector<std::string> &rows) {
    // The width comes from the first row of text, so there must be at least one row and the others
    // must be no shorter.
    auto bm = std::make_unique<qxtest::Bitmap>(static_cast<int32_t>(rows[0].size()),
                                               static_cast<int32_t>(rows.size()), 1);
    bm->fillWith([&](int32_t x, int32_t y) {
        return rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? 1u : 0u;
    });
    return bm;
}

// Turning the result back into text lets whole bitmaps be compared at once, and a failure prints
// both pictures.
std::vector<std::string> textOf(const qxtest::Bitmap &bm) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < bm.height(); ++y) {
        std::string r;
        for (int32_t x = 0; x < bm.width(); ++x) r += bm.get(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

// The pictures all agree with one count: a pixel keeps its value when at least two of its eight
// neighbours share it, with edge pixels repeated outwards. In a row of three the middle has two
// and stays, while each end has one and goes. A lone corner pixel meets itself three times outside
// the bitmap and stays; one on an edge meets itself once and goes.
TEST(Despeckle, BitSpecksLinesAndCorners) {
    const struct {
        const char *what;
        std::vector<std::string> before, after;
    } cases[] = {
        {"set speck", {".....", "..#..", "....."}, {".....", ".....", "....."}},
        {"clear speck", {"#####", "##.##", "#####"}, {"#####", "#####", "#####"}},
        {"pair", {"......", "..##..", "......"}, {"......", "......", "......"}},
        {"row of three", {".......", "..###..", "......."}, {".......", "...#...", "......."}},
        {"column of three",
         {".....", "..#..", "..#..", "..#..", "....."},
         {".....", ".....", "..#..", ".....", "....."}},
        {"diagonal of three",
         {".....", ".#...", "..#..", "...#.", "....."},
         {".....", ".....", "..#..", ".....", "....."}},
        {"thick line",
         {"........", ".######.", ".######.", "........"},
         {"........", ".######.", ".######.", "........"}},
        {"first row", {"..#..", ".....", "....."}, {".....", ".....", "....."}},
        {"last column", {".....", "....#", "....."}, {".....", ".....", "....."}},
        {"corner", {"#....", ".....", "....."}, {"#....", ".....", "....."}},
        {"far corner", {".....", ".....", "....#"}, {".....", ".....", "....#"}},
        {"one pixel", {"#"}, {"#"}},
        {"one row (each pixel its own vertical neighbours)", {"#.#..#"}, {"#.#..#"}},
    };
    for (const auto &c : cases) {
        auto bm = bitsFrom(c.before);
        ASSERT_EQ(Zo_DespeckleBitmap(bm->desc()), RC_SUCCESS) << c.what;
        EXPECT_EQ(textOf(*bm), c.after) << c.what;
    }
}

TEST(Despeckle, BitRowsMatchTheNeighbourhoodCodes) {
    std::mt19937 rng(8);
    // Widths 1 to 200 take in every number of leftover bits in the last byte, and rows that need
    // from one to several 64-bit words.
    for (int32_t width = 1; width <= 200; ++width) {
        const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
        const size_t words = qx::bitRowWords(width);
        std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(bytes));
        std::vector<std::vector<uint64_t>> bitRows(3, std::vector<uint64_t>(words));
        const uint32_t density = rng() % 4;  // sparse, half, dense, very dense
        for (int k = 0; k < 3; ++k) {
            for (uint8_t &v : rows[k]) {
                const uint8_t a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng());
                // The four mixes set about a quarter, a half, three quarters and fifteen
                // sixteenths of the bits. The last one can clear only bits 0 and 4 of a byte, each
                // with a chance of one in four.
                v = density == 0   ? (a & b)
                    : density == 1 ? a
                    : density == 2 ? (a | b)
                                   : uint8_t(~(a & b & 0x11));
            }
            // Both forms start from the same bytes. The word form needs loadBitRow before the
            // kernel and storeBitRow after it, since only then are its bytes laid out like the
            // plain result and comparable with it.
            std::memcpy(bitRows[k].data(), rows[k].data(), bytes);
            qx::loadBitRow(bitRows[k].data(), bytes, width);
        }
        std::vector<uint8_t> plain(bytes);
        qx::despeckleBitsRowPlain(rows[0].data(), rows[1].data(), rows[2].data(), plain.data(),
                                  width);
        std::vector<uint64_t> fast(words);
        qx::despeckleBitRow(bitRows[0].data(), bitRows[1].data(), bitRows[2].data(), fast.data(),
                            width);
        qx::storeBitRow(fast.data(), width);
        // Only the row's own pixels count; the bits after them are padding.
        std::vector<uint8_t> got(bytes);
        std::memcpy(got.data(), fast.data(), bytes);
        // Pixels fill a byte from the top bit down. Width 10 uses 2 bits of its second byte:
        // 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps just those two. With a full last byte
        // the shift is 8 and the mask 0xFF.
        const uint8_t tail = static_cast<uint8_t>(0xFF00u >> (width - 8 * (bytes - 1)));
        got.back() &= tail;
        plain.back() &= tail;
        ASSERT_EQ(got, plain) << "width " << width;
    }
}

TEST(Despeckle, BitBitmapsMatchBruteForce) {
    std::mt19937 rng(31);
    // Widths 63, 64 and 65 end just before, at and just after a 64-bit word, and 130 runs into a
    // third word.
    const int32_t sizes[][2] = {{1, 1},  {1, 7},  {7, 1},  {8, 3},
                                {63, 5}, {64, 4}, {65, 6}, {130, 9}};
    // The second palette makes bit 0 white and bit 1 black. The expected values come from the raw
    // bits, so the palette must make no difference to the result.
    const std::vector<uint8_t> palettes[] = {{},
                                             qxtest::paletteEntries({{255, 255, 255}, {0, 0, 0}})};
    for (const auto &size : sizes)
        for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP})
            for (const auto &palette : palettes) {
                qxtest::Bitmap bm(size[0], size[1], 1, ZO_ORDER_BGR, palette, direction);
                // Mostly clear with specks, or mostly set with holes.
                const bool set = rng() % 2;
                // Comparing with set flips the odds: one pixel in five is 1 when set is false,
                // four in five when it is true.
                bm.fillWith([&](int32_t, int32_t) { return (rng() % 5 == 0) != set ? 1u : 0u; });
                const std::vector<uint8_t> mask = rankref::randomRegion(bm, rng);
                const rankref::Snapshot before = rankref::snapshot(bm);
                qxtest::ResourceCheck resources;
                ASSERT_EQ(Zo_DespeckleBitmap(bm.desc()), RC_SUCCESS);
                EXPECT_TRUE(resources.ok({bm.desc()}));
                for (int32_t y = 0; y < size[1]; ++y)
                    for (int32_t x = 0; x < size[0]; ++x) {
                        const size_t i = static_cast<size_t>(y) * size[0] + x;
                        // The expected value is always computed from the snapshot. A filter that
                        // read neighbours it had already changed in place would differ here.
                        // Pixels outside the region must keep their old bit.
                        const uint32_t want =
                            mask[i] ? rankref::despeckleBitBrute(before.raw, size[0], size[1], x, y)
                                    : before.raw[i];
                        ASSERT_EQ(bm.get(x, y), want)
                            << size[0] << "x" << size[1] << " at " << x << "," << y;
                    }
            }
}

class DespeckleDepths : public testing::TestWithParam<rankref::Depth> {};

TEST_P(DespeckleDepths, MatchesBruteForceOnRandomBitmaps) {
    std::mt19937 rng(4321);
    const int32_t sizes[][2] = {{1, 1}, {1, 6}, {6, 1}, {2, 3}, {13, 7}, {19, 12}};
    // The smallest sizes have fewer than three rows or columns, so every pixel's 3 x 3
    // neighbourhood runs over an edge.
    for (const auto &size : sizes)
        for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
            auto bm = rankref::randomBitmap(GetParam(), size[0], size[1], direction, rng);
            const std::vector<uint8_t> mask = rankref::randomRegion(*bm, rng);
            const rankref::Snapshot before = rankref::snapshot(*bm);
            qxtest::ResourceCheck resources;
            ASSERT_EQ(Zo_DespeckleBitmap(bm->desc()), RC_SUCCESS);
            EXPECT_TRUE(resources.ok({bm->desc()}));
            const std::string diff =
                rankref::compareFiltered(*bm, before, mask, rankref::despeckleBrute);
            ASSERT_EQ(diff, "") << size[0] << "x" << size[1] << ", direction " << direction;
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, DespeckleDepths, testing::ValuesIn(rankref::sampleDepths()),
                         [](const auto &info) { return std::string(info.param.name); });

// One bright sample among zeros has the median 0, so its value is also the difference. 128 stays
// and 129 goes, because the difference must exceed 128. Unlike a lone 1-bit corner pixel, the
// corner sample of 200 is removed.
TEST(Despeckle, SampleThresholdAndCorners) {
    const struct {
        int32_t x, y;
        uint32_t value, after;
    } cases[] = {
        {2, 2, 200, 0}, {2, 2, 128, 128}, {2, 2, 129, 0}, {0, 0, 200, 0}, {4, 3, 255, 0},
    };
    for (const auto &c : cases) {
        qxtest::Bitmap bm(5, 4, 0);
        bm.fill(0);
        bm.set(c.x, c.y, c.value);
        ASSERT_EQ(Zo_DespeckleBitmap(bm.desc()), RC_SUCCESS);
        EXPECT_EQ(bm.get(c.x, c.y), c.after) << c.value << " at " << c.x << "," << c.y;
    }
    // Colour: each channel on its own; blue 200 goes, red 100 stays.
    qxtest::Bitmap colour(3, 3, 24);
    colour.fill(0);
    colour.set(1, 1, 200u | 100u << 16);
    ASSERT_EQ(Zo_DespeckleBitmap(colour.desc()), RC_SUCCESS);
    EXPECT_EQ(colour.get(1, 1), 100u << 16);
}

TEST(Despeckle, UniformBitmapsStayUniform) {
    for (const rankref::Depth &depth : rankref::sampleDepths()) {
        std::mt19937 rng(2);
        auto bm = rankref::randomBitmap(depth, 7, 5, 0, rng);
        // The random bitmap only supplies a pixel value that is valid for the depth; the fill then
        // spreads it over the whole bitmap.
        const uint32_t value = bm->get(0, 0);
        bm->fill(value);
        const auto rows = bm->allRows();
        ASSERT_EQ(Zo_DespeckleBitmap(bm->desc()), RC_SUCCESS);
        EXPECT_EQ(bm->allRows(), rows) << depth.name;
    }
    for (uint32_t bit : {0u, 1u}) {
        // 70 pixels take more than one 64-bit word, so a neighbour lost or invented at the word
        // boundary would break the uniform row.
        qxtest::Bitmap bm(70, 3, 1);
        bm.fill(bit);
        const auto rows = bm.allRows();
        ASSERT_EQ(Zo_DespeckleBitmap(bm.desc()), RC_SUCCESS);
        EXPECT_EQ(bm.allRows(), rows);
    }
}

TEST(Despeckle, RefusesUnusableBitmaps) {
    BitmapDescriptor unallocated{};
    // Everything but the depth is left zero, so the descriptor names a supported depth yet has no
    // size and no pixel data.
    unallocated.BitsPerPixel = 1;
    qxtest::ProgressLog log;
    qxtest::ResourceCheck resources;
    EXPECT_EQ(Zo_DespeckleBitmap(nullptr), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_DespeckleBitmap(&unallocated), RC_BAD_BITMAP);
    // A refusal has to come before the first progress call, so a caller never sees a progress
    // report for work that cannot start.
    EXPECT_TRUE(log.calls().empty());
    EXPECT_TRUE(resources.ok());
}

void restore(qxtest::Bitmap &bm, const std::vector<uint8_t> &rows) {
    // Rows are copied as whole stored lines, padding included: line y occupies bytes y * line up
    // to (y + 1) * line of the saved copy.
    const size_t line = static_cast<size_t>(bm.desc()->BytesPerLine);
    for (int32_t y = 0; y < bm.height(); ++y)
        bm.setRow(y, std::vector<uint8_t>(rows.begin() + static_cast<ptrdiff_t>(y * line),
                                          rows.begin() + static_cast<ptrdiff_t>((y + 1) * line)));
}

TEST(Despeckle, ReportsProgressAndStopsWhenRefused) {
    for (int32_t bits : {1, 0}) {
        std::mt19937 rng(bits + 5);
        qxtest::Bitmap bm(20, 7, bits);
        // Samples are 0 or 255 only, so any sample that differs from its median does so by 255,
        // above the threshold, and the filter has work to do.
        bm.fillWith([&](int32_t, int32_t) { return bits == 1 ? rng() % 2 : (rng() % 2) * 255; });
        const auto original = bm.allRows();
        {
            // The inner scope ends this log before the refusing ones below are created, so two
            // logs never exist at once.
            qxtest::ProgressLog log;
            ASSERT_EQ(Zo_DespeckleBitmap(bm.desc()), RC_SUCCESS);
            // Seven rows give eight calls: 0 at the start, then 100 * k / 7 rounded down after row
            // k, so 14, 28, 42 and on to 100.
            EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
        }
        const auto cleaned = bm.allRows();
        // If cleaning changed nothing, the checks below could not tell finished rows from
        // untouched ones.
        ASSERT_NE(cleaned, original);
        const size_t line = static_cast<size_t>(bm.desc()->BytesPerLine);
        for (int refuse : {1, 3, 8}) {
            restore(bm, original);
            qxtest::ResourceCheck resources;
            qxtest::ProgressLog log(refuse, -7);
            EXPECT_EQ(Zo_DespeckleBitmap(bm.desc()), -7);
            EXPECT_TRUE(resources.ok({bm.desc()}));
            const auto now = bm.allRows();
            // Call n comes after n - 1 finished rows. Refusing call 1 leaves the bitmap as it was,
            // call 3 leaves two cleaned rows, and call 8 comes when all seven are written, yet the
            // function still returns the refusal's code.
            const auto done = static_cast<ptrdiff_t>(static_cast<size_t>(refuse - 1) * line);
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + done, cleaned.begin())) << refuse;
            EXPECT_TRUE(std::equal(now.begin() + done, now.end(), original.begin() + done))
                << refuse;
        }
    }
}

TEST(Despeckle, EveryAllocationFailureLeavesTheBitmapAndNothingBehind) {
    for (int32_t bits : {1, 0, 8}) {
        std::mt19937 rng(17);
        const rankref::Depth colour = rankref::sampleDepths()[3];
        auto bm = bits == 8 ? rankref::randomBitmap(colour, 12, 5, 0, rng)
                            : std::make_unique<qxtest::Bitmap>(12, 5, bits);
        if (bits != 8) bm->fillRandom(rng);
        // A region is set so that the sweep also covers the filter's work under one. It is set
        // before the saved copy and the resource check are made, so its own allocations are not
        // counted against the filter.
        rankref::randomRegion(*bm, rng);
        const auto original = bm->allRows();
        std::unique_ptr<qxtest::ResourceCheck> resources;
        std::unique_ptr<qxtest::ProgressLog> log;
        const int failures = qxtest::sweepAllocationFailures(
            [&] {
                // The old log goes first. A plain assignment would build the new log while the old
                // one still lived, and the old one's destructor would then run after the new one's
                // constructor.
                log.reset();
                resources = std::make_unique<qxtest::ResourceCheck>();
                log = std::make_unique<qxtest::ProgressLog>();
            },
            [&] { return Zo_DespeckleBitmap(bm->desc()); },
            [&](int k) {
                EXPECT_TRUE(resources->ok({bm->desc()})) << "bits " << bits << ", k " << k;
                EXPECT_EQ(bm->allRows(), original) << "bits " << bits << ", k " << k;
                // An empty log after each failure shows that the filter obtains all its memory
                // before it reports progress or writes a row, which is why a failure can leave the
                // bitmap untouched.
                EXPECT_TRUE(log->calls().empty()) << "bits " << bits << ", k " << k;
            });
        // A minimum number of failures makes sure the sweep really hit allocations in the filter;
        // with none, the checks in the callback would never have run.
        EXPECT_GE(failures, 4) << bits;
        EXPECT_TRUE(resources->ok({bm->desc()}));
    }
}

// An empty region: nothing changes, progress still runs its course.
TEST(Despeckle, EmptyRegionChangesNothing) {
    for (int32_t bits : {1, 24}) {
        std::mt19937 rng(bits);
        qxtest::Bitmap bm(9, 4, bits);
        bm.fillRandom(rng);
        // The rectangle begins at 20, 20, well outside the 9 x 4 bitmap, so the region holds no
        // pixel.
        const ZoRect nowhere{20, 20, 30, 30};
        Zo_SetBitmapRegionRect(bm.desc(), &nowhere);
        const auto rows = bm.allRows();
        qxtest::ProgressLog log;
        ASSERT_EQ(Zo_DespeckleBitmap(bm.desc()), RC_SUCCESS);
        EXPECT_EQ(bm.allRows(), rows);
        // Having nothing to change is not treated as an early exit: the caller still sees progress
        // reach 100.
        EXPECT_EQ(log.calls().back(), 100);
    }
}

}  // namespace
