// The spatial filter's row kernel in every sum width and output rule, on
// both instruction sets, against its plain 128-bit reference on random rows
// of awkward lengths; the plan's folding and width choice at their edges.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "neighbourhood/spatial_kernels.h"
#include "neighbourhood/spatial_plan.h"
#include "spatial_row_reference.h"
#include "qx_each_isa.h"

namespace {

using qx::OutputKind;
using qx::SumWidth;

struct PlanCase {
    const char *name;
    // The weights are drawn within plus or minus magnitude, so the largest possible sum is side *
    // side * magnitude * 255. That bound, together with the divisor, decides which width and kind
    // a row must expect.
    int32_t divisor, bias, side, magnitude;
    SumWidth width;
    OutputKind kind;
};

// Worked bounds: small-add reaches 9 * 2 * 255 = 4590 and stays in 16 bits. mid-float reaches at
// most 16 * 1000 * 255 = 4080000, below 2^23, so float division serves. mid-double has a single
// weight worth 600000 * 255 = 153000000, beyond 2^23 but inside 32 bits. One weight of wide
// already gives 5.1 * 10^11, which needs 64 bits.
const PlanCase kPlans[] = {
    {"small-add", 1, 3, 3, 2, SumWidth::Bits16, OutputKind::Add},
    {"small-float", 5, 100, 3, 9, SumWidth::Bits16, OutputKind::FloatDivide},
    {"small-negative-divisor", -3, 200, 5, 4, SumWidth::Bits16, OutputKind::FloatDivide},
    {"small-constant", 100000, 77, 3, 1, SumWidth::Bits16, OutputKind::Constant},
    {"byte-pairs", 1, 0, 5, 3, SumWidth::Bits16, OutputKind::Add},
    {"byte-pair-groups", 9, 0, 15, 60, SumWidth::Bits32, OutputKind::FloatDivide},
    {"mid-add", 1, -40, 5, 900, SumWidth::Bits32, OutputKind::Add},
    {"mid-float", 713, 128, 4, 1000, SumWidth::Bits32, OutputKind::FloatDivide},
    {"mid-double", 99991, 128, 3, 600000, SumWidth::Bits32, OutputKind::DoubleDivide},
    {"mid-double-add", 1, 5, 2, 1000000, SumWidth::Bits32, OutputKind::DoubleDivide},
    {"shift", 64, 100, 5, 30, SumWidth::Bits32, OutputKind::Shift},
    {"shift-large-sums", 1 << 20, -3, 3, 600000, SumWidth::Bits32, OutputKind::Shift},
    {"shift-small-sums", 2, 40, 3, 3, SumWidth::Bits16, OutputKind::Shift},
    {"wide", 1 << 29, 128, 3, 2000000000, SumWidth::Bits64, OutputKind::WideDivide},
    {"wide-add", 1, 0, 2, 2000000000, SumWidth::Bits64, OutputKind::WideDivide},
};

// Random weights in -magnitude..magnitude with both extremes present.
std::vector<int32_t> weightsFor(const PlanCase &c, std::mt19937 &rng) {
    std::vector<int32_t> w(static_cast<size_t>(c.side * c.side));
    // The modulus is formed in 64 bits because 2 * 2000000000 + 1 does not fit an int32_t. A
    // remainder of 0 gives -magnitude and a remainder of 2 * magnitude gives +magnitude.
    for (auto &v : w) v = static_cast<int32_t>(static_cast<int64_t>(rng() % (2ull * c.magnitude + 1)) - c.magnitude);
    // Both extremes are forced in, so the range of sums reaches at least magnitude * 255 on each
    // side whatever the generator draws. This needs a side of at least 2.
    w[0] = c.magnitude;
    w[1] = -c.magnitude;
    return w;
}

// Source rows for a plan, padded as the filter pads them, random everywhere.
struct Rows {
    // The storage owns the samples and rows only points into it, so the pointers are good for as
    // long as this object lives.
    std::vector<std::vector<uint8_t>> storage;
    std::vector<const uint8_t *> rows;
    Rows(const qx::SpatialPlan &plan, size_t count, int32_t b, std::mt19937 &rng) {
        // ColFirst is zero or negative, hence the sign change. With columns -1..1 and b = 3, each
        // row gets 3 samples of padding before it and 3 after.
        const size_t before = static_cast<size_t>(-plan.ColFirst) * b, after = static_cast<size_t>(plan.ColLast) * b;
        for (int32_t r = 0; r < plan.rows(); ++r) {
            storage.emplace_back(before + count + after);
            for (auto &v : storage.back()) v = static_cast<uint8_t>(rng());
        }
        // Each pointer skips the leading padding and lands on the first real sample, so a tap with
        // a negative offset reads the padding instead of leaving the buffer.
        for (auto &s : storage) rows.push_back(s.data() + before);
    }
};

void expectSameRows(const qx::SpatialPlan &plan, int32_t b, std::mt19937 &rng, const char *name) {
    // With b = 3, 341 and 342 pixels become 1023 and 1026 samples, one on each side of 1024, and
    // 1365 become 4095. The shortest rows hold a single sample.
    for (size_t pixels : {1u, 2u, 5u, 11u, 31u, 341u, 342u, 1000u, 1365u}) {
        const size_t count = pixels * static_cast<size_t>(b);
        Rows rows(plan, count, b, rng);
        std::vector<uint8_t> want(count), got(count);
        qx::SpatialRowJob job{&plan, rows.rows.data(), want.data(), count};
        spatialref::convolveRowScalar(job);
        // A fatal assertion inside the lambda returns from the lambda alone. The wrapper makes
        // this function return as well, so a failure does not repeat for every later length.
        ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&](qx::Isa isa) {
            // Refilling before each run keeps the previous instruction set's output from passing
            // for this one's when the kernel leaves samples unwritten.
            std::fill(got.begin(), got.end(), 0xee);
            job.Out = got.data();
            qx::convolveRow(job);
            ASSERT_EQ(got, want) << name << " pixels " << pixels << " b " << b << " isa "
                                 << qx::isaName(isa);
        }));
    }
}

TEST(SpatialKernels, FastRowsEqualTheReferenceInEveryWidthAndRule) {
    std::mt19937 rng(31);
    for (const PlanCase &c : kPlans) {
        for (int32_t b : {1, 3}) {
            const auto weights = weightsFor(c, rng);
            const qx::KernelView view{c.divisor, c.bias, c.side, weights.data()};
            qx::SpatialPlan plan;
            // The bitmap is far larger than the widest window of 15, so no offsets fold and the
            // sums depend on the drawn weights alone.
            ASSERT_EQ(qx::buildSpatialPlan(view, 4000, 50, b, c.side != 3, plan), RC_SUCCESS);
            EXPECT_EQ(plan.Width, c.width) << c.name;
            EXPECT_EQ(plan.Rule.Kind, c.kind) << c.name;
            expectSameRows(plan, b, rng, c.name);
        }
    }
}

TEST(SpatialKernels, PairPlansGroupSixteenBitSums) {
    // Pairs whose byte sums would leave 16 bits start a new group.
    std::vector<int32_t> w(225, 60);
    // Taps 6 and 7 form one pair with magnitudes 64 + 64 = 128, the largest that still passes: 255
    // * 128 = 32640 fits a signed 16-bit sum, while 255 * 129 = 32895 does not.
    w[6] = -64;
    w[7] = 64;
    const qx::KernelView view{9, 0, 15, w.data()};
    qx::SpatialPlan plan;
    ASSERT_EQ(qx::buildSpatialPlan(view, 100, 100, 1, true, plan), RC_SUCCESS);
    ASSERT_TRUE(plan.WeightsFit8);
    EXPECT_EQ(plan.GroupCount, plan.pairs());  // 255 * 120 > 32767 / 2: one pair each
    // The view holds a pointer into w, so changing the weight here is enough for the next plan to
    // see it.
    w[6] = 65;  // 65 + 64 > 128: this pair no longer fits two signed bytes
    qx::SpatialPlan wider;
    ASSERT_EQ(qx::buildSpatialPlan(view, 100, 100, 1, true, wider), RC_SUCCESS);
    EXPECT_FALSE(wider.WeightsFit8);
    EXPECT_TRUE(wider.WeightsFit16);
    std::vector<int32_t> small(9, 1);
    qx::SpatialPlan one;
    // Nine taps make five pairs, the last holding one tap. All of them together reach 9 * 255 =
    // 2295, so a single group takes them, and its end index is exclusive.
    ASSERT_EQ(qx::buildSpatialPlan({9, 0, 3, small.data()}, 10, 10, 3, false, one), RC_SUCCESS);
    EXPECT_EQ(one.GroupCount, 1u);
    EXPECT_EQ(one.GroupEnd[0], 5u);
}

TEST(SpatialKernels, HundredTwentyEightBitSums) {
    // Folded weights near 2^62 on two taps: sums up to 255 * 2^63.
    std::mt19937 rng(32);
    // The plan is filled in by hand because about 2^31 of the largest 32-bit kernel weights would
    // have to fold into one tap to reach this size. The arrays live outside the loop, since each
    // plan points to them.
    const int64_t weight[] = {INT64_MAX / 2, -(INT64_MAX / 3), 12345};
    // Offsets count samples, not pixels: 3 and -3 are one pixel right and left at the b = 3 used
    // below, which matches the columns -1..1.
    const int32_t offset[] = {0, 3, -3};
    const uint32_t row[] = {0, 0, 1};
    for (int32_t divisor : {1, 7, INT32_MIN}) {
        qx::SpatialPlan plan;
        plan.RowFirst = -1;
        plan.RowLast = 0;
        plan.ColFirst = -1;
        plan.ColLast = 1;
        plan.TapCount = 3;
        plan.TapWeight = weight;
        plan.TapOffset = offset;
        plan.TapRow = row;
        // The low bound takes the negative weight and the high bound the two positive ones, each
        // at sample 255. Widening comes before the multiplication, which would overflow 64 bits.
        qx::chooseSumWidth(qx::Wide(weight[1]) * 255, (qx::Wide(weight[0]) + weight[2]) * 255, divisor, 9, plan);
        ASSERT_EQ(plan.Width, SumWidth::Bits128);
        expectSameRows(plan, 3, rng, "128");
    }
}

TEST(SpatialKernels, WidthAndRuleAtTheirBoundaries) {
    // Neighbouring rows sit one step either side of a limit. Sums up to 2^23 - 1 divide in float,
    // and 2^23 moves to double. Only a positive power of two shifts, so -2 divides. With 16-bit
    // sums up to 10, divisor 11 leaves no quotient but 0 and the result is constant, while divisor
    // 10 can still give 1.
    const struct {
        qx::Wide low, high;
        int32_t divisor;
        SumWidth width;
        OutputKind kind;
    } cases[] = {
        {-32768, 32767, 1, SumWidth::Bits16, OutputKind::Add},
        {-32769, 0, 1, SumWidth::Bits32, OutputKind::Add},
        {0, 32768, 2, SumWidth::Bits32, OutputKind::Shift},
        {0, 32768, 6, SumWidth::Bits32, OutputKind::FloatDivide},
        {0, 32768, -2, SumWidth::Bits32, OutputKind::FloatDivide},
        {-(1 << 23), 1 << 23, 1 << 30, SumWidth::Bits32, OutputKind::Shift},
        {INT32_MIN, INT32_MAX, 2, SumWidth::Bits32, OutputKind::Shift},
        {0, (1 << 23) - 1, 3, SumWidth::Bits32, OutputKind::FloatDivide},
        {0, 1 << 23, 3, SumWidth::Bits32, OutputKind::DoubleDivide},
        {-(1 << 23), 0, 1, SumWidth::Bits32, OutputKind::DoubleDivide},
        {INT32_MIN, INT32_MAX, 3, SumWidth::Bits32, OutputKind::DoubleDivide},
        {0, qx::Wide(INT32_MAX) + 1, 3, SumWidth::Bits64, OutputKind::WideDivide},
        {qx::Wide(INT64_MIN) - 1, 0, 3, SumWidth::Bits128, OutputKind::WideDivide},
        {-10, 10, 11, SumWidth::Bits16, OutputKind::Constant},
        {-10, 10, 10, SumWidth::Bits16, OutputKind::FloatDivide},
        {-10, 10, INT32_MIN, SumWidth::Bits16, OutputKind::Constant},
    };
    for (const auto &c : cases) {
        qx::SpatialPlan plan;
        qx::chooseSumWidth(c.low, c.high, c.divisor, 300, plan);
        EXPECT_EQ(plan.Width, c.width) << static_cast<int64_t>(c.high);
        EXPECT_EQ(plan.Rule.Kind, c.kind) << static_cast<int64_t>(c.high) << " divisor " << c.divisor;
    }
    // A shift needs the quotient plus the bias to fit 32 bits.
    qx::SpatialPlan plan;
    qx::chooseSumWidth(INT32_MIN, INT32_MAX, 2, (1 << 30) - 1, plan);
    EXPECT_EQ(plan.Rule.Kind, OutputKind::Shift);
    EXPECT_EQ(plan.Rule.ShiftBits, 1);
    // Reckoned by magnitude, 2^31 / 2 plus the earlier bias of 2^30 - 1 makes 2^31 - 1, which
    // fits. A bias one larger makes 2^31, so the rule falls back to double division.
    qx::chooseSumWidth(INT32_MIN, INT32_MAX, 2, 1 << 30, plan);
    EXPECT_EQ(plan.Rule.Kind, OutputKind::DoubleDivide);
    // A constant rule stores the clamped bias.
    qx::chooseSumWidth(-5, 5, 6, 300, plan);
    EXPECT_EQ(plan.Rule.Constant, 255);
    // The sums stay below the divisor's magnitude, so only the bias is left: 300 was clamped to
    // 255 above, and -1 is clamped to 0 here.
    qx::chooseSumWidth(-5, 5, -6, -1, plan);
    EXPECT_EQ(plan.Rule.Constant, 0);
}

TEST(SpatialKernels, FoldingSumsOffsetsBeyondTheBitmap) {
    // A 5 x 5 window on a 2 x 1 bitmap: rows fold to offset 0, columns to
    // -1..1; each folded weight is the sum of the weights it stands for.
    std::vector<int32_t> w(25);
    // Row v, column u holds 5v + u + 1, so column 0 sums to 1 + 6 + 11 + 16 + 21 = 55 and each
    // further column to 5 more.
    for (int i = 0; i < 25; ++i) w[static_cast<size_t>(i)] = i + 1;
    const qx::KernelView view{1, 0, 5, w.data()};
    qx::SpatialPlan plan;
    ASSERT_EQ(qx::buildSpatialPlan(view, 2, 1, 3, true, plan), RC_SUCCESS);
    EXPECT_EQ(plan.RowFirst, 0);
    EXPECT_EQ(plan.RowLast, 0);
    EXPECT_EQ(plan.ColFirst, -1);
    EXPECT_EQ(plan.ColLast, 1);
    ASSERT_EQ(plan.TapCount, 3u);
    // Column sums: 55, 60, 65, 70, 75 for u = 0..4; u 0 and 1 fold to -1,
    // 3 and 4 to +1.
    EXPECT_EQ(plan.TapWeight[0], 55 + 60);
    EXPECT_EQ(plan.TapWeight[1], 65);
    EXPECT_EQ(plan.TapWeight[2], 70 + 75);
    EXPECT_EQ(plan.TapOffset[0], -3);
    EXPECT_EQ(plan.TapOffset[2], 3);
    // Zero weights make no taps; a folded sum of 0 neither.
    std::vector<int32_t> cancel = {1, -1, 0, 0};
    qx::SpatialPlan none;
    // On a 1 x 1 bitmap all four weights fold onto one offset and cancel, 1 - 1 + 0 + 0. A plan
    // without taps is still a success, not an error.
    ASSERT_EQ(qx::buildSpatialPlan({1, 0, 2, cancel.data()}, 1, 1, 1, true, none), RC_SUCCESS);
    EXPECT_EQ(none.TapCount, 0u);
}

}  // namespace
