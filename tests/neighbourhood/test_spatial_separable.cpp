// Separable spatial kernels: the exact rank-1 factorisation, which kernels take
// two passes, the two-pass rows on both instruction sets against the plain
// direct sum (random rank-1 kernels of sides 3..15, near misses, awkward row
// lengths), and whole bitmaps of every depth against the brute-force filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "linear_reference.h"
#include "neighbourhood/spatial_kernels.h"
#include "neighbourhood/spatial_plan.h"
#include "neighbourhood/spatial_separable.h"
#include "spatial_row_reference.h"
#include "qximg.h"
#include "qx_each_isa.h"

namespace {

using qx::OutputKind;
using qx::SumWidth;

// The expected factors are unique because of a fixed form: the column is in lowest terms with its
// first nonzero entry positive, and the row carries the common factor and the sign. For 6, 0, -12
// over 9, 0, -18 the column is 2, 3 and the row 3, 0, -6.
TEST(SeparableFactor, ExactFactorsOrRefusal) {
    constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
    const struct {
        const char *name;
        size_t rows, cols;
        std::vector<int64_t> grid;
        bool rankOne;
        std::vector<int64_t> column, row;
    } cases[] = {
        {"rational ratio of rows", 2, 2, {2, 4, 3, 6}, true, {2, 3}, {1, 2}},
        {"common factor in the row", 2, 3, {6, 0, -12, 9, 0, -18}, true, {2, 3}, {3, 0, -6}},
        {"first nonzero made positive", 2, 2, {-2, 4, 1, -2}, true, {2, -1}, {-1, 2}},
        {"zero rows and columns", 3, 3, {0, 0, 0, 0, -3, -6, 0, 0, 0}, true, {0, 1, 0}, {0, -3, -6}},
        {"one entry off", 2, 2, {2, 4, 3, 7}, false, {}, {}},
        {"row not a multiple", 3, 2, {1, 2, 2, 4, 3, 5}, false, {}, {}},
        {"all zero", 2, 2, {0, 0, 0, 0}, false, {}, {}},
        {"extreme weights", 2, 2, {kMin, kMin, kMin, kMin}, true, {1, 1}, {kMin, kMin}},
        {"column beyond 64 bits once positive", 2, 1, {kMin, kMax}, false, {}, {}},
        {"product equal only modulo 2^64", 2, 2, {1, 1 << 20, 1 << 30, int64_t(1) << 50}, true,
         {1, 1 << 30}, {1, 1 << 20}},
        {"product overflowing 64 bits", 2, 2, {1, int64_t(1) << 40, int64_t(1) << 40, 0}, false, {}, {}},
    };
    // Two refusals hinge on 64-bit limits. For INT64_MIN over INT64_MAX, making the column's first
    // entry positive would need 2^63. In the last case 2^40 * 2^40 = 2^80 wraps to 0 in 64 bits
    // and would match the 0 in the grid, so the product has to be checked without wrapping.
    for (const auto &c : cases) {
        // The outputs start at 99 so that an expected 0, as in the case with zero rows and
        // columns, must have been written by the function.
        std::vector<int64_t> column(c.rows, 99), row(c.cols, 99);
        ASSERT_EQ(qx::factorRankOne(c.grid.data(), c.rows, c.cols, column.data(), row.data()), c.rankOne)
            << c.name;
        // After a refusal the contents of column and row are not checked, so callers can rely on
        // the return value only.
        if (!c.rankOne) continue;
        EXPECT_EQ(column, c.column) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
    }
}

// Random integers in -magnitude..magnitude, at least `nonzero` of them nonzero.
std::vector<int32_t> randomFactor(int32_t n, int32_t magnitude, int32_t nonzero, std::mt19937 &rng) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (auto &x : v) x = static_cast<int32_t>(rng() % (2u * magnitude + 1)) - magnitude;
    for (int32_t k = 0; k < nonzero; ++k) {
        // Zeros are replaced only in the first places, and the shuffle then spreads them over the
        // vector. This needs n to be at least nonzero and magnitude to be at least 1. With n = 3
        // and nonzero = 3, no entry stays zero.
        if (v[static_cast<size_t>(k)] == 0) v[static_cast<size_t>(k)] = magnitude;
    }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

std::vector<int32_t> outer(const std::vector<int32_t> &column, const std::vector<int32_t> &row,
                           int32_t scale) {
    std::vector<int32_t> w;
    for (int32_t c : column) {
        // Weights are stored row by row, so entry (i, j) is column[i] * row[j] * scale. The
        // largest product used here, 2000 * 20000 * 3 = 120000000, fits 32 bits.
        for (int32_t r : row) w.push_back(c * r * scale);
    }
    return w;
}

// Source rows padded as the filter pads them, random everywhere.
struct Rows {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<const uint8_t *> rows;
    Rows(const qx::SpatialPlan &plan, size_t count, int32_t b, std::mt19937 &rng) {
        // Padding is counted in samples, so pixel offsets are multiplied by b. A window with
        // columns -7..7 at b = 3 needs 21 samples on each side.
        const size_t before = static_cast<size_t>(-plan.ColFirst) * b, after = static_cast<size_t>(plan.ColLast) * b;
        for (int32_t r = 0; r < plan.rows(); ++r) {
            storage.emplace_back(before + count + after);
            for (auto &v : storage.back()) v = static_cast<uint8_t>(rng());
        }
        for (auto &s : storage) rows.push_back(s.data() + before);
    }
};

// Every row length against the direct 128-bit reference of the same plan.
void expectRowsMatchDirect(const qx::SpatialPlan &plan, int32_t b, std::mt19937 &rng, const std::string &what) {
    // With one sample per pixel, 32 and 33 fill a 32-sample block and pass it by one; with three,
    // 10 and 11 pixels give 30 and 33 samples. The longest row, 1001 pixels, is the width the
    // plans below are built for.
    for (size_t pixels : {1u, 3u, 10u, 11u, 32u, 33u, 100u, 1001u}) {
        const size_t count = pixels * static_cast<size_t>(b);
        Rows rows(plan, count, b, rng);
        std::vector<uint8_t> want(count), got(count);
        qx::SpatialRowJob job{&plan, rows.rows.data(), want.data(), count};
        spatialref::convolveRowScalar(job);
        ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&](qx::Isa isa) {
            std::fill(got.begin(), got.end(), 0xee);
            // Only the output pointer changes between runs, so the reference and each instruction
            // set read the same source rows through the same plan.
            job.Out = got.data();
            qx::convolveRow(job);
            ASSERT_EQ(got, want) << what << " pixels " << pixels << " isa " << qx::isaName(isa);
        }));
    }
}

// The form a plan's two passes take: the AVX2 one with byte pairs or single
// column taps, its column sums shifted into 16 bits or not, or the portable
// one, in each sum width and output rule.
struct Form {
    bool narrow, bytePairs, shifted, rowSums16;
    SumWidth width;
    OutputKind kind;
    // All six fields take part in the ordering. If one were left out, the set would treat two
    // different forms as equal and drop the second, and the coverage checks at the end of the test
    // could fail for no reason.
    bool operator<(const Form &o) const {
        return std::tie(narrow, bytePairs, shifted, rowSums16, width, kind) <
               std::tie(o.narrow, o.bytePairs, o.shifted, o.rowSums16, o.width, o.kind);
    }
};

std::vector<int32_t> magnitudes(std::vector<int32_t> v) {
    for (auto &x : v) x = std::abs(x);
    return v;
}

TEST(SeparableRows, RandomRankOneKernelsMatchTheDirectSum) {
    std::mt19937 rng(61);
    const int32_t columnMagnitudes[] = {1, 2, 9, 40, 120, 2000};
    const int32_t rowMagnitudes[] = {1, 3, 40, 3000, 20000};
    const int32_t divisors[] = {1, 7, 97, 1000003, -5, 256};
    std::set<Form> seen;
    for (int32_t side = 3; side <= 15; ++side) {
        for (int draw = 0; draw < 6; ++draw) {
            // The parity of side plus draw alternates the sample count, so each of the special
            // draws 4 and 5 meets both one and three samples per pixel as the side grows.
            const int32_t b = (side + draw) % 2 ? 3 : 1;
            // At least three nonzero factors each way: two passes then always
            // take fewer taps than the direct sum.
            auto column = randomFactor(side, columnMagnitudes[rng() % 6], 3, rng);
            auto row = randomFactor(side, rowMagnitudes[rng() % 5], 3, rng);
            if (draw % 3 == 0) {  // no negative weight: sums from 0 up
                column = magnitudes(column);
                row = magnitudes(row);
            }
            int32_t divisor = divisors[rng() % 6];
            if (draw == 4) {  // two leading column factors whose byte pair would saturate
                column = magnitudes(randomFactor(side, 3, 1, rng));
                // The pair is set after the draw, because randomFactor shuffles and would
                // otherwise move the two large factors apart.
                column[0] = 100;
                column[1] = -100;
            }
            if (draw == 5) {  // a box divided by 256: sums within 0..255 * 225
                // A box of side 11 reaches 121 * 255 = 30855 and stays within signed 16 bits. Side
                // 12 already reaches 36720, and side 15 reaches 57375, which passes 32767 but is
                // still below 65536.
                column.assign(static_cast<size_t>(side), 1);
                row = column;
                divisor = 256;
            }
            // A scale of 2 or 3 gives the weights a common factor that neither drawn vector has to
            // contain, so the factorisation must find the factors again instead of meeting them in
            // reduced form.
            auto weights = outer(column, row, draw == 5 ? 1 : 1 + static_cast<int32_t>(rng() % 3));
            const std::string what = "side " + std::to_string(side) + " draw " + std::to_string(draw);
            const qx::KernelView view{divisor, static_cast<int32_t>(rng() % 300) - 20, side, weights.data()};
            qx::SpatialPlan plan;
            ASSERT_EQ(qx::buildSpatialPlan(view, 1001, 40, b, side != 3, plan), RC_SUCCESS);
            // A constant rule writes its constant and needs no sums.
            ASSERT_EQ(plan.Separable.Active, plan.Rule.Kind != OutputKind::Constant) << what;
            const auto &s = plan.Separable;
            // The finer flags count only together with Narrow. Masking them keeps whatever they
            // hold in a portable plan from showing up as a separate form.
            seen.insert({s.Narrow, s.Narrow && s.ColumnBytePairs, s.Narrow && s.ColumnOffset != 0,
                         s.Narrow && s.RowSums16, plan.Width, plan.Rule.Kind});
            expectRowsMatchDirect(plan, b, rng, what);

            // One weight off by one: no longer rank 1, the direct sum serves.
            weights[rng() % weights.size()] += rng() % 2 ? 1 : -1;
            qx::SpatialPlan near;
            ASSERT_EQ(qx::buildSpatialPlan(view, 1001, 40, b, side != 3, near), RC_SUCCESS);
            EXPECT_FALSE(near.Separable.Active) << what << " near miss";
            expectRowsMatchDirect(near, b, rng, what + " near miss");
        }
    }
    // The draws reached every form (draws 4 and 5 make sure of the rarer ones).
    auto reached = [&](auto predicate) { return std::any_of(seen.begin(), seen.end(), predicate); };
    EXPECT_TRUE(reached([](const Form &f) { return f.narrow && f.bytePairs && !f.shifted; }));
    EXPECT_TRUE(reached([](const Form &f) { return f.narrow && !f.bytePairs; }));
    EXPECT_TRUE(reached([](const Form &f) { return f.narrow && f.shifted; }));
    EXPECT_TRUE(reached([](const Form &f) { return f.narrow && f.width == SumWidth::Bits16; }));
    EXPECT_TRUE(reached([](const Form &f) { return f.rowSums16 && f.width == SumWidth::Bits32; }));
    EXPECT_TRUE(reached([](const Form &f) { return f.narrow && !f.rowSums16 && f.kind == OutputKind::Shift; }));
    EXPECT_TRUE(reached([](const Form &f) { return !f.narrow && f.width == SumWidth::Bits32; }));
    EXPECT_TRUE(reached([](const Form &f) { return !f.narrow && f.width == SumWidth::Bits64; }));
    // Constant is missing from this list because such plans write their value without summing and
    // never have two active passes.
    for (OutputKind kind : {OutputKind::Add, OutputKind::FloatDivide, OutputKind::Shift,
                            OutputKind::DoubleDivide, OutputKind::WideDivide}) {
        EXPECT_TRUE(reached([&](const Form &f) { return f.kind == kind; })) << static_cast<int>(kind);
    }
}

// Two passes cost column taps plus row taps, the direct sum one tap for each nonzero folded
// weight. For 3 x 3 smoothing that is 6 against 9. A 2 x 2 block gives 4 against 4 and a single
// row of five gives 6 against 5, so both stay direct even though they are rank 1.
TEST(SeparablePlan, TwoPassesOnlyWhereTheySaveTaps) {
    const struct {
        const char *name;
        int32_t side;
        std::vector<int32_t> weights;
        int32_t width, height;  // the bitmap, which folds the window
        bool active;
        uint32_t columnTaps, rowTaps;
    } cases[] = {
        {"3 x 3 smoothing", 3, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 50, 50, true, 3, 3},
        {"box of side 4", 4, std::vector<int32_t>(16, 1), 50, 50, true, 4, 4},
        {"one row only", 5, {0, 0, 0, 0, 0, 1, 4, 6, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 50, 50, false, 0, 0},
        {"two by two nonzero", 3, {1, 2, 0, 3, 6, 0, 0, 0, 0}, 50, 50, false, 0, 0},
        {"rank 2", 3, {1, 2, 1, 2, 4, 2, 1, 2, 2}, 50, 50, false, 0, 0},
        {"folded into one row", 5, std::vector<int32_t>(25, 1), 50, 1, false, 0, 0},
        {"folded into one column", 7, std::vector<int32_t>(49, 1), 1, 5, false, 0, 0},
        {"folded into 5 x 3", 9, std::vector<int32_t>(81, 1), 2, 3, true, 5, 3},
    };
    // Folding comes before the decision. Side 9 on a 2 x 3 bitmap keeps columns -1..1 and rows
    // -2..2, so 5 + 3 = 8 taps replace 15. Side 7 on a bitmap one pixel wide keeps a single
    // column, where a second pass saves nothing.
    for (const auto &c : cases) {
        const qx::KernelView view{1, 0, c.side, c.weights.data()};
        qx::SpatialPlan plan;
        ASSERT_EQ(qx::buildSpatialPlan(view, c.width, c.height, 1, c.side != 3, plan), RC_SUCCESS);
        EXPECT_EQ(plan.Separable.Active, c.active) << c.name;
        // The tap counts are checked only for an active form; for an inactive one the table's
        // zeros are placeholders.
        if (!c.active) continue;
        EXPECT_EQ(plan.Separable.ColumnTaps, c.columnTaps) << c.name;
        EXPECT_EQ(plan.Separable.RowTaps, c.rowTaps) << c.name;
    }
    // Without the separable form (the option the direct reference uses).
    const std::vector<int32_t> box(25, 1);
    qx::SpatialPlan direct;
    // This box would save taps, 5 + 5 against 25, so it is the final argument alone that keeps the
    // plan direct.
    ASSERT_EQ(qx::buildSpatialPlan({1, 0, 5, box.data()}, 50, 50, 1, true, direct, false), RC_SUCCESS);
    EXPECT_FALSE(direct.Separable.Active);
}

// Whole bitmaps: every depth, widths around the 32-sample blocks, regions
// and both row directions, rank-1 kernels of sides 3..15 and their near misses.
class SeparableFilter : public ::testing::TestWithParam<linearref::Depth> {};

TEST_P(SeparableFilter, MatchesBruteForce) {
    std::mt19937 rng(300 + GetParam().bits * 5 + GetParam().order);
    // Shapes smaller than the window make it fold, as when side 15 meets a 5 x 3 bitmap. Widths 31
    // and 33 lie either side of one 32-sample block when a pixel is one sample.
    const struct { int32_t w, h; } shapes[] = {{1, 9}, {5, 3}, {31, 17}, {33, 20}, {70, 6}};
    const linearref::RegionKind regions[] = {linearref::RegionKind::None, linearref::RegionKind::Rect,
                                          linearref::RegionKind::Mask};
    int trial = 0;
    for (const auto &shape : shapes) {
        for (int32_t side : {3, 4, 7, 15}) {
            // Direction, region and divisor follow the trial number modulo 2, 3 and 5. Those
            // repeat together only after 30 trials, so the 20 trials here all differ in that
            // combination.
            ++trial;
            const int32_t direction = trial % 2 ? ZO_ROWS_BOTTOM_UP : 0;
            auto bitmap = linearref::makeBitmap(GetParam(), shape.w, shape.h, direction, rng);
            const auto mask = linearref::setRegion(*bitmap, regions[trial % 3], rng);
            // The filter works in place, so the samples the brute force needs are copied before
            // the call.
            const auto before = linearref::snapshot(*bitmap);
            auto column = randomFactor(side, 6, 3, rng), row = randomFactor(side, 6, 3, rng);
            if (trial % 3 == 0) {  // no negative weight: sums from 0 up
                column = magnitudes(column);
                row = magnitudes(row);
            }
            const int32_t divisors[] = {1, 16, -7, 256, 255};
            linearref::Kernel k{divisors[trial % 5], static_cast<int32_t>(rng() % 200) - 40, side,
                             outer(column, row, 1)};
            // Trials 5, 10, 15 and 20 land here, which are sides 3, 4, 7 and 15 in turn, so each
            // side gets one near miss. All four use divisor 1.
            if (trial % 5 == 0) k.weights[rng() % k.weights.size()] += 1;  // a near miss
            const auto record = linearref::recordOf(k);
            ASSERT_EQ(Zo_SpatialFilterBitmap(bitmap->desc(), linearref::asRecord(record)), RC_SUCCESS);
            const auto expected = linearref::spatialBrute(before.samples, k, direction == ZO_ROWS_BOTTOM_UP);
            const std::string diff = linearref::compareFiltered(*bitmap, before, mask, expected);
            ASSERT_TRUE(diff.empty()) << GetParam().name << " " << shape.w << "x" << shape.h
                                      << " side " << side << ": " << diff;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, SeparableFilter, ::testing::ValuesIn(linearref::allDepths()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
