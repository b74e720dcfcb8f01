// Zo_MosaicBitmap against the brute-force tile means on every depth, awkward
// sizes, regions and both row directions; tiles cut by the edge, rounding,
// wide tile sums, progress and release; the tile-sum kernel on both
// instruction sets against its reference.
#include <gtest/gtest.h>

#include <random>

#include "linear_reference.h"
#include "neighbourhood/mosaic_kernels.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"
#include "reference/mosaic_kernels.h"
#include "qx_each_isa.h"

namespace {

using linearref::RegionKind;

// Carries no state; the parameter is a depth, used for the bitmaps and also mixed into the seed so
// that depths differ in their data.
class MosaicReference : public ::testing::TestWithParam<linearref::Depth> {};

TEST_P(MosaicReference, MatchesBruteForce) {
    // The first lambda is the call under test, the second its reference. The reference needs the
    // row direction because bands are counted from the displayed top: in a bottom-up bitmap a cut
    // band lies at the first stored rows. Side 40 exceeds the largest size, 33 x 17.
    linearref::expectMatchesReference(
        GetParam(), 300 + GetParam().bits * 7 + GetParam().order, {{1, 1}, {1, 6}, {7, 1}, {7, 5}, {33, 17}, {10, 10}}, {1, 2, 3, 4, 5, 16, 40},
        [](BitmapDescriptor *b, int32_t side) { return Zo_MosaicBitmap(b, side); },
        [](const linearref::Samples &s, int32_t side, bool bottomUp) { return linearref::mosaicBrute(s, side, bottomUp); });
}

INSTANTIATE_TEST_SUITE_P(Depths, MosaicReference, ::testing::ValuesIn(linearref::allDepths()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Mosaic, RefusesSidesBelowOneBeforeTheBitmap) {
    auto bitmap = linearref::grayBitmap({{1, 2}, {3, 4}});
    for (int32_t side : {0, -1, INT32_MIN}) {
        EXPECT_EQ(Zo_MosaicBitmap(bitmap->desc(), side), RC_BAD_PARAMETER);
        // With both arguments wrong the side must decide the code; the null bitmap is reported
        // once the side is valid.
        EXPECT_EQ(Zo_MosaicBitmap(nullptr, side), RC_BAD_PARAMETER);
    }
    EXPECT_EQ(Zo_MosaicBitmap(nullptr, 2), RC_BAD_BITMAP);
    EXPECT_EQ(bitmap->get(1, 1), 4u);
}

TEST(Mosaic, TilesRoundDownAndAreCutByTheEdges) {
    // The sum is 3 over four pixels, 0.75, which rounding to nearest would turn into 1.
    auto down = linearref::grayBitmap({{0, 0}, {0, 3}});
    ASSERT_EQ(Zo_MosaicBitmap(down->desc(), 2), RC_SUCCESS);
    EXPECT_EQ(down->get(0, 0), 0u);
    // The sum is 5 over four pixels, 1.25, so rounding up would give 2.
    auto up = linearref::grayBitmap({{1, 1}, {1, 2}});
    ASSERT_EQ(Zo_MosaicBitmap(up->desc(), 2), RC_SUCCESS);
    EXPECT_EQ(up->get(1, 1), 1u);
    // W = H = 10, s = 4: columns and rows 0-3, 4-7, 8-9 as displayed; the
    // value of each pixel is its column plus ten times its row.
    for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
        std::vector<std::vector<uint32_t>> rows(10, std::vector<uint32_t>(10));
        for (uint32_t y = 0; y < 10; ++y) for (uint32_t x = 0; x < 10; ++x) rows[y][x] = x + 10 * y;
        auto b = linearref::grayBitmap(rows, direction);
        ASSERT_EQ(Zo_MosaicBitmap(b->desc(), 4), RC_SUCCESS);
        const int32_t bounds[4] = {0, 4, 8, 10};  // tiles and bands as displayed
        for (int ty = 0; ty < 3; ++ty) {
            for (int tx = 0; tx < 3; ++tx) {
                uint32_t sum = 0, count = 0;
                for (int32_t y = bounds[ty]; y < bounds[ty + 1]; ++y) {
                    // The count grows with the pixels actually visited, so a cut tile is divided
                    // by its own size and not by 16. The first tile has sum 264 over 16 pixels,
                    // 16.5, and gives 16.
                    for (int32_t x = bounds[tx]; x < bounds[tx + 1]; ++x, ++count) sum += rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
                }
                for (int32_t y = bounds[ty]; y < bounds[ty + 1]; ++y) {
                    for (int32_t x = bounds[tx]; x < bounds[tx + 1]; ++x) {
                        // Read by displayed position, so the same expectation holds for both row
                        // directions.
                        EXPECT_EQ(b->getShown(x, y), sum / count) << x << "," << y << " direction " << direction;
                    }
                }
            }
        }
        // The last band's last tile: columns 8-9 of rows 8-9.
        EXPECT_EQ(b->getShown(9, 9), (88u + 89 + 98 + 99) / 4);
    }
}

TEST(Mosaic, OneTileCoversABitmapSmallerThanTheSide) {
    std::mt19937 rng(61);
    // Even 11 is larger than both 7 and 5, so one tile covers the bitmap in all three cases.
    for (int32_t side : {11, 1000, INT32_MAX}) {
        auto bitmap = linearref::makeBitmap(linearref::allDepths()[8], 7, 5, 0, rng);
        const auto before = linearref::snapshot(*bitmap);
        ASSERT_EQ(Zo_MosaicBitmap(bitmap->desc(), side), RC_SUCCESS);
        // Read after the filter ran; the loop below demands this colour of all 35 pixels while
        // summing the original samples.
        const qxtest::Rgb first = bitmap->color(0, 0);
        int64_t sums[3] = {0, 0, 0};
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 7; ++x) {
                for (int c = 0; c < 3; ++c) sums[c] += before.samples.at(x, y, c);
                EXPECT_EQ(bitmap->color(x, y), first);
            }
        }
        // Channel 2 goes into the first member of Rgb and channel 0 into the last, hence the
        // reversed indices.
        EXPECT_EQ(first, (qxtest::Rgb{static_cast<uint8_t>(sums[2] / 35), static_cast<uint8_t>(sums[1] / 35),
                                      static_cast<uint8_t>(sums[0] / 35)}));
    }
}

TEST(Mosaic, RegionKeepsOutsidePixelsButCountsThem) {
    // A 4 x 2 tile half inside the region: painted inside with the whole
    // tile's mean (0 * 4 + 200 * 4) / 8 = 100.
    auto b = linearref::grayBitmap({{0, 0, 200, 200}, {0, 0, 200, 200}});
    ZoRect rect{0, 0, 2, 2};
    ASSERT_EQ(Zo_SetBitmapRegionRect(b->desc(), &rect), RC_SUCCESS);
    // If outside pixels were left out of the mean, columns 0 and 1 would average to 0 instead of
    // 100.
    ASSERT_EQ(Zo_MosaicBitmap(b->desc(), 4), RC_SUCCESS);
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(b->getShown(0, y), 100u);
        EXPECT_EQ(b->getShown(1, y), 100u);
        EXPECT_EQ(b->getShown(2, y), 200u);
        EXPECT_EQ(b->getShown(3, y), 200u);
    }
}

TEST(Mosaic, TilesBeyondThirtyTwoBitSums) {
    // 4105 x 4105 pixels of 255 sum to more than 2^32.
    constexpr int32_t n = 4105;
    qxtest::Bitmap bitmap(n, n, 0);
    const std::vector<uint8_t> row(static_cast<size_t>(bitmap.desc()->BytesPerLine), 255);
    for (int32_t y = 0; y < n; ++y) bitmap.setRow(y, row);
    // Without this pixel the right answer would be 255, the same as an untouched bitmap.
    bitmap.set(0, 0, 0);  // floor((255 * (n^2 - 1)) / n^2) = 254
    ASSERT_EQ(Zo_MosaicBitmap(bitmap.desc(), n), RC_SUCCESS);
    EXPECT_EQ(bitmap.get(0, 0), 254u);
    EXPECT_EQ(bitmap.get(n - 1, n - 1), 254u);
}

TEST(Mosaic, ProgressAndRefusal) {
    std::mt19937 rng(62);
    auto pristine = linearref::makeBitmap(linearref::allDepths()[4], 5, 7, ZO_ROWS_BOTTOM_UP, rng);
    // Filtered once without refusal, this copy supplies the painted rows for the comparisons
    // below.
    auto whole = linearref::clone(*pristine);
    {
        qxtest::ProgressLog log;
        ASSERT_EQ(Zo_MosaicBitmap(whole->desc(), 3), RC_SUCCESS);
        // Progress moves by single rows, 100 * done / 7 rounded down, even though side 3 makes
        // bands of 3, 3 and 1 rows.
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
    }
    for (int refuse = 1; refuse <= 8; ++refuse) {
        auto b = linearref::clone(*pristine);
        qxtest::ResourceCheck resources;
        qxtest::ProgressLog log(refuse, 9);
        ASSERT_EQ(Zo_MosaicBitmap(b->desc(), 3), 9);
        // Logical rows before refuse - 1 are painted, the rest untouched.
        for (int32_t y = 0; y < 7; ++y) {
            // A refusal can fall inside a band: with refuse = 3, rows 0 and 1 are painted and row
            // 2 of the same band is not. storedRow() is needed because the rows are stored bottom
            // up.
            const auto &from = y < refuse - 1 ? *whole : *pristine;
            EXPECT_EQ(b->row(b->storedRow(y)), from.row(from.storedRow(y))) << refuse << " row " << y;
        }
        EXPECT_TRUE(resources.ok({b->desc()}));
    }
}

TEST(Mosaic, EveryAllocationFailureReleasesEverything) {
    std::mt19937 rng(63);
    for (const auto &depth : {linearref::allDepths()[4], linearref::allDepths()[3], linearref::allDepths()[10]}) {
        std::unique_ptr<qxtest::Bitmap> bitmap;
        linearref::Snapshot before;
        std::vector<uint8_t> mask;
        std::unique_ptr<qxtest::ResourceCheck> resources;
        const int failures = qxtest::sweepAllocationFailures(
            [&] {
                // The generator runs on between attempts, so each one gets new data, and mask and
                // snapshot must be taken again with it.
                bitmap = linearref::makeBitmap(depth, 9, 6, ZO_ROWS_BOTTOM_UP, rng);
                mask = linearref::setRegion(*bitmap, RegionKind::Mask, rng);
                before = linearref::snapshot(*bitmap);
                // Made last, after the bitmap and its region, so that setting them up is not
                // counted against the filter.
                resources = std::make_unique<qxtest::ResourceCheck>();
            },
            [&] { return Zo_MosaicBitmap(bitmap->desc(), 4); },
            [&](int k) {
                EXPECT_TRUE(resources->ok({bitmap->desc()})) << depth.name << " failing after " << k;
                EXPECT_EQ(linearref::snapshot(*bitmap).raw, before.raw);
            });
        EXPECT_GT(failures, 2);
        EXPECT_TRUE(resources->ok({bitmap->desc()}));
        // After the sweep the bitmap holds the result of the attempt that went through, and mask
        // and snapshot belong to that attempt. The final true matches ZO_ROWS_BOTTOM_UP.
        EXPECT_EQ(linearref::compareFiltered(*bitmap, before, mask, linearref::mosaicBrute(before.samples, 4, true)), "");
    }
}

template <class Acc>
void expectTileSums(std::mt19937 &rng) {
    for (int32_t width : {1, 2, 7, 64, 333}) {
        for (int32_t b : {1, 3}) {
            for (int64_t side : {int64_t(1), int64_t(2), int64_t(3), int64_t(31), int64_t(32), int64_t(500), int64_t(INT32_MAX)}) {
                std::vector<uint8_t> row(static_cast<size_t>(width) * b);
                for (auto &v : row) v = static_cast<uint8_t>(rng());
                // Rounded up so that a cut tile counts: width 7 and side 3 give 9 / 3 = 3. The
                // side is 64 bits wide because width + INT32_MAX - 1 would overflow 32 bits from
                // width 2 on.
                const size_t tiles = static_cast<size_t>((width + side - 1) / side) * b;
                // Sums start at 5, so a kernel that overwrites instead of adding is caught.
                std::vector<Acc> want(tiles, 5), got(tiles, 5);
                qx::mosaicAddRowScalar(row.data(), width, b, side, want.data());
                // An ASSERT inside the lambda leaves only the lambda; this wrapper makes the
                // failure end the whole function.
                ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
                    std::vector<Acc> sums(tiles, 5);
                    qx::mosaicAddRow(row.data(), width, b, side, sums.data());
                    ASSERT_EQ(sums, want) << width << " " << b << " " << side;
                }));
            }
        }
    }
}

TEST(MosaicKernels, TileSumsEqualTheReference) {
    // Shared by both calls, so the 64-bit sums are tested on different rows than the 32-bit ones.
    std::mt19937 rng(64);
    expectTileSums<uint32_t>(rng);
    expectTileSums<uint64_t>(rng);
}

}  // namespace
