// Zo_SpatialFilterBitmap against the brute-force convolution on every depth,
// awkward sizes, regions and both row directions, plus the argument rules,
// the telling values, progress and resource release on every path.
#include <gtest/gtest.h>

#include <random>

#include "linear_reference.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"

namespace {

using linearref::grayBitmap;

using linearref::Kernel;
using linearref::RegionKind;

// Holds the record in a named local for the duration of the call, then returns the filter's own
// code. The pixels are replaced in place.
int filter(qxtest::Bitmap &bitmap, const Kernel &kernel) {
    const std::vector<int32_t> record = linearref::recordOf(kernel);
    return Zo_SpatialFilterBitmap(bitmap.desc(), linearref::asRecord(record));
}

// The caller supplies nine weights in row order, top row first; their number is not checked here.
Kernel kernel3(int32_t divisor, int32_t bias, std::vector<int32_t> weights) {
    return Kernel{divisor, bias, 3, std::move(weights)};
}

// Draws from the caller's generator, so the order of calls decides which kernel comes out. The
// side may be even, and the weights are appended row by row.
Kernel randomKernel(int32_t side, int32_t magnitude, std::mt19937 &rng) {
    Kernel k;
    k.side = side;
    for (int32_t i = 0; i < side * side; ++i) {
        // The remainder runs from 0 to 2 * magnitude and is shifted down only after the cast to
        // signed. With magnitude 3 it is 0 to 6, giving weights -3 to 3.
        k.weights.push_back(static_cast<int32_t>(rng() % (2 * magnitude + 1)) - magnitude);
    }
    // Zero is left out because the filter refuses it. The value -2 brings in quotients whose sign
    // is opposite to that of the sum.
    const int32_t divisors[] = {1, 1, 2, 3, -2, 7, 16};
    k.divisor = divisors[rng() % 7];
    // Ranges from -50 to 249, so that the bias alone can push results against either end of 0 to
    // 255.
    k.bias = static_cast<int32_t>(rng() % 300) - 50;
    return k;
}


// Collects the pixels in displayed order, top row first, whichever way the rows are stored. This
// lets a bottom-up bitmap be compared directly with a top-down one.
std::vector<std::vector<uint32_t>> shownRows(const qxtest::Bitmap &b) {
    std::vector<std::vector<uint32_t>> rows(static_cast<size_t>(b.height()));
    for (int32_t y = 0; y < b.height(); ++y) {
        for (int32_t x = 0; x < b.width(); ++x) rows[static_cast<size_t>(y)].push_back(b.getShown(x, y));
    }
    return rows;
}

// The predefined table spelled out (row above, own row, row below).
const std::vector<int32_t> kTable[KernelPredefinedCount] = {
    {0, 1, 0, 0, 0, 0, 0, -1, 0},      {0, 0, 1, 0, 0, 0, -1, 0, 0},
    {0, 0, 0, -1, 0, 1, 0, 0, 0},      {-1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0, -1, 0, 0, 0, 0, 0, 1, 0},      {0, 0, -1, 0, 0, 0, 1, 0, 0},
    {0, 0, 0, 1, 0, -1, 0, 0, 0},      {1, 0, 0, 0, 0, 0, 0, 0, -1},
    {1, 1, 1, 1, -2, 1, -1, -1, -1},   {1, 1, 1, -1, -2, 1, -1, -1, 1},
    {-1, 1, 1, -1, -2, 1, -1, 1, 1},   {-1, -1, 1, -1, -2, 1, 1, 1, 1},
    {-1, -1, -1, 1, -2, 1, 1, 1, 1},   {1, -1, -1, 1, -2, -1, 1, 1, 1},
    {1, 1, -1, 1, -2, -1, 1, 1, -1},   {1, 1, 1, 1, -2, -1, 1, -1, -1},
    {0, -1, 0, -1, 4, -1, 0, -1, 0},   {-1, -1, -1, -1, 8, -1, -1, -1, -1},
    {1, -2, 1, -2, 4, -2, 1, -2, 1},   {-1, 0, -1, 0, 4, 0, -1, 0, -1},
    {0, -1, 0, 0, 2, 0, 0, -1, 0},     {0, 0, 0, -1, 2, -1, 0, 0, 0},
    {1, 2, 1, 0, 0, 0, -1, -2, -1},    {1, 0, -1, 2, 0, -2, 1, 0, -1},
    {-1, -1, -1, 0, 0, 0, 1, 1, 1},    {1, 0, -1, 1, 0, -1, 1, 0, -1},
    {-1, 0, 0, 0, 1, 0, 0, 0, 0},      {0, -1, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 0, -1, 1, 0, 0, 0, 0},      {-1, -1, -1, 2, 2, 2, -1, -1, -1},
    {-1, 2, -1, -1, 2, -1, -1, 2, -1}, {-1, -1, 2, -1, 2, -1, 2, -1, -1},
    {2, -1, -1, -1, 2, -1, -1, -1, 2}};
// The same weights as entry 0 of the table, together with the bias of 128 that the first eight
// entries carry.
const Kernel kEmbossUp = kernel3(1, 128, {0, 1, 0, 0, 0, 0, 0, -1, 0});
const Kernel kLineFalling = kernel3(1, 0, {2, -1, -1, -1, 2, -1, -1, -1, 2});

TEST(SpatialFilterArgument, SmallValuesIndexThePredefinedTable) {
    std::mt19937 rng(11);
    const struct {
        // An integer wide enough for a pointer, since the index travels in the filter's pointer
        // argument.
        uintptr_t index;
        Kernel same;
    } cases[] = {{0, kEmbossUp}, {KernelLineFalling, kLineFalling}, {KernelSobelRows, kernel3(1, 0, kTable[22])}};
    for (const auto &c : cases) {
        // The two bitmaps must start out equal, so the copy is made before either is filtered.
        auto byIndex = linearref::makeBitmap(linearref::allDepths()[8], 9, 7, 0, rng);
        auto byRecord = linearref::clone(*byIndex);
        ASSERT_EQ(Zo_SpatialFilterBitmap(byIndex->desc(), ZO_PREDEFINED_KERNEL(c.index)), RC_SUCCESS);
        ASSERT_EQ(filter(*byRecord, c.same), RC_SUCCESS);
        EXPECT_EQ(byIndex->allRows(), byRecord->allRows()) << "index " << c.index;
    }
    // A null pointer is index 0.
    auto a = linearref::makeBitmap(linearref::allDepths()[4], 5, 4, 0, rng);
    auto b = linearref::clone(*a);
    ASSERT_EQ(Zo_SpatialFilterBitmap(a->desc(), nullptr), RC_SUCCESS);
    ASSERT_EQ(filter(*b, kEmbossUp), RC_SUCCESS);
    EXPECT_EQ(a->allRows(), b->allRows());
}

TEST(SpatialFilterArgument, RefusalsAndTheirOrder) {
    std::mt19937 rng(12);
    auto bitmap = linearref::makeBitmap(linearref::allDepths()[8], 6, 5, 0, rng);
    const auto before = bitmap->allRows();
    qxtest::ResourceCheck resources;
    // The table has entries 0 to 32, so 33 is the first index past its end. Passing a null bitmap
    // as well shows that the kernel argument is judged first, the reverse of the order in
    // Zo_SharpenBitmap.
    for (uintptr_t index : {uintptr_t(33), uintptr_t(65535)}) {
        EXPECT_EQ(Zo_SpatialFilterBitmap(bitmap->desc(), ZO_PREDEFINED_KERNEL(index)), RC_BAD_PARAMETER);
        EXPECT_EQ(Zo_SpatialFilterBitmap(nullptr, ZO_PREDEFINED_KERNEL(index)), RC_BAD_PARAMETER);
    }
    // Divisor 0 (either algorithm) and Dimension 0 or negative are refused
    // before the bitmap is looked at.
    const Kernel refused[] = {
        {0, 0, 3, std::vector<int32_t>(9, 1)},
        {0, 0, 5, std::vector<int32_t>(25, 1)},
        {1, 0, 0, {}},
        {1, 0, -3, {}},
    };
    // The kernels with side 0 and -3 bring no weights along, so the refusal has to come before any
    // weight is read.
    for (const Kernel &k : refused) {
        const auto record = linearref::recordOf(k);
        EXPECT_EQ(Zo_SpatialFilterBitmap(bitmap->desc(), linearref::asRecord(record)), RC_BAD_PARAMETER);
        EXPECT_EQ(Zo_SpatialFilterBitmap(nullptr, linearref::asRecord(record)), RC_BAD_PARAMETER);
    }
    // With a valid kernel the bitmap is reached, and both a null pointer and a zeroed descriptor
    // give the bitmap's code.
    const auto good = linearref::recordOf(kLineFalling);
    EXPECT_EQ(Zo_SpatialFilterBitmap(nullptr, linearref::asRecord(good)), RC_BAD_BITMAP);
    BitmapDescriptor unallocated{};
    EXPECT_EQ(Zo_SpatialFilterBitmap(&unallocated, linearref::asRecord(good)), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_SpatialFilterBitmap(&unallocated, ZO_PREDEFINED_KERNEL(3)), RC_BAD_BITMAP);
    EXPECT_EQ(bitmap->allRows(), before);
    EXPECT_TRUE(resources.ok({bitmap->desc()}));
}

// Every depth, sizes from one pixel up, regions, both row directions and a
// mix of predefined, 3 x 3 and other sides (even ones and sides beyond the
// bitmap) against the plain convolution.
class SpatialFilterReference : public ::testing::TestWithParam<linearref::Depth> {};

TEST_P(SpatialFilterReference, MatchesBruteForce) {
    // The seed comes from the depth's own values, so a failing depth gives the same pixels and
    // kernels when it is run alone.
    std::mt19937 rng(100 + GetParam().bits * 7 + GetParam().order);
    const struct { int32_t w, h; } shapes[] = {{1, 1}, {1, 6}, {7, 1}, {7, 5}, {33, 17}, {2, 3}, {9, 4}};
    const RegionKind regions[] = {RegionKind::None, RegionKind::Rect, RegionKind::Mask, RegionKind::None};
    for (const auto &shape : shapes) {
        for (int trial = 0; trial < 6; ++trial) {
            // Odd trials are bottom-up. Together with the region table this gives rectangles in
            // trials 1 and 5, both bottom-up, a mask in the top-down trial 2, and no region in the
            // rest.
            const int32_t direction = (trial & 1) ? ZO_ROWS_BOTTOM_UP : 0;
            auto bitmap = linearref::makeBitmap(GetParam(), shape.w, shape.h, direction, rng);
            const auto mask = linearref::setRegion(*bitmap, regions[trial % 4], rng);
            // The filter works in place, so the samples for the reference must be saved before it
            // runs.
            const auto before = linearref::snapshot(*bitmap);
            Kernel k;
            int rc;
            if (trial == 0) {
                const uint32_t index = static_cast<uint32_t>(rng() % KernelPredefinedCount);
                rc = Zo_SpatialFilterBitmap(bitmap->desc(), ZO_PREDEFINED_KERNEL(index));
                // The table holds weights only. The divisor is 1 throughout, and the bias is 128
                // for entries 0 to 7 and 0 after them.
                k = kernel3(1, index < 8 ? 128 : 0, kTable[index]);
            } else {
                const int32_t sides[] = {3, 1, 2, 4, 5, 3, 9};
                // Magnitude 40 in the last trial makes sums large enough to be held at 0 or 255
                // often. The small magnitude in the others leaves more results in between, where
                // an error of one would show.
                k = randomKernel(sides[rng() % 7], trial == 5 ? 40 : 3, rng);
                rc = filter(*bitmap, k);
            }
            ASSERT_EQ(rc, RC_SUCCESS);
            // The saved samples follow the stored rows, so the reference has to be told when the
            // row above in the picture is the next one in storage.
            const auto expected = linearref::spatialBrute(before.samples, k, direction == ZO_ROWS_BOTTOM_UP);
            const std::string diff = linearref::compareFiltered(*bitmap, before, mask, expected);
            ASSERT_TRUE(diff.empty()) << GetParam().name << " side " << k.side << " trial " << trial
                                      << ": " << diff;
            // A lock left behind would not show in the pixels, so the count is tested after every
            // run.
            EXPECT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0);
        }
    }
}

// The depth's name becomes part of the test's name, which must be unique and may hold only
// letters, digits and, with care, underscores.
INSTANTIATE_TEST_SUITE_P(Depths, SpatialFilterReference, ::testing::ValuesIn(linearref::allDepths()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SpatialFilter, ThreeByThreeEqualsZeroPaddedFiveByFive) {
    std::mt19937 rng(21);
    for (const auto &depth : {linearref::allDepths()[4], linearref::allDepths()[9]}) {
        auto a = linearref::makeBitmap(depth, 13, 8, 0, rng);
        auto b = linearref::clone(*a);
        Kernel three = randomKernel(3, 9, rng);
        Kernel five{three.divisor, three.bias, 5, std::vector<int32_t>(25, 0)};
        for (int t = 0; t < 3; ++t) {
            // Moves each weight one row down and one column right, leaving the outer ring zero.
            // Weight (0, 0) lands at 6, the centre (1, 1) at 12 and (2, 2) at 18. Both kernels
            // then compute the same sum, so the results must agree at the edges too.
            for (int u = 0; u < 3; ++u) five.weights[static_cast<size_t>((t + 1) * 5 + u + 1)] = three.weights[static_cast<size_t>(t * 3 + u)];
        }
        ASSERT_EQ(filter(*a, three), RC_SUCCESS);
        ASSERT_EQ(filter(*b, five), RC_SUCCESS);
        EXPECT_EQ(a->allRows(), b->allRows()) << depth.name;
    }
}

TEST(SpatialFilter, IdentityKernelsLeaveEverySample) {
    std::mt19937 rng(22);
    // A single weight of 1 and a 3 x 3 kernel with only its centre set both reproduce the pixel,
    // once through a side of 1 and once through a side of 3.
    const Kernel identities[] = {{1, 0, 1, {1}}, kernel3(1, 0, {0, 0, 0, 0, 1, 0, 0, 0, 0})};
    for (const auto &depth : linearref::allDepths()) {
        if (depth.palette == linearref::Depth::Colours) continue;  // matching may pick a twin entry
        for (const Kernel &k : identities) {
            auto bitmap = linearref::makeBitmap(depth, 11, 6, 0, rng);
            // Bit 15 of a 5-5-5 word is not colour and is not kept.
            if (depth.bits == 16) bitmap->fillWith([&](int32_t, int32_t) { return rng() & 0x7fff; });
            const auto before = bitmap->allRows();
            ASSERT_EQ(filter(*bitmap, k), RC_SUCCESS);
            // 5-bit fields widen and narrow back to themselves.
            EXPECT_EQ(bitmap->allRows(), before) << depth.name << " side " << k.side;
        }
    }
}

TEST(SpatialFilter, DivisionTruncatesTowardZeroBeforeTheBias) {
    // The first case is 255 / 2 = 127, plus 10. In the third, adding the bias before dividing
    // would give (256 - 7) / 2 = 124 instead of 125. The case with weight -1 shows that clamping
    // comes last: -200 + 100 = -100 becomes 0, whereas clamping -200 first would leave 100.
    const struct {
        Kernel k;
        uint32_t in, out;
    } cases[] = {
        {{2, 10, 1, {1}}, 255, 137},
        {{2, 10, 1, {1}}, 0, 10},
        {{2, 128, 1, {-7}}, 1, 125},    // -7 / 2 = -3, not -4
        {{-2, 128, 1, {7}}, 1, 125},    // negative divisor
        {{1, 0, 1, {2}}, 200, 255},     // 400 held at 255
        {{1, 100, 1, {-1}}, 200, 0},    // -100 held at 0
        {{3, 0, 1, {1}}, 8, 2},
    };
    for (const auto &c : cases) {
        // A kernel of side 1 reads only the pixel itself, so four equal pixels are enough and any
        // one of them shows the result.
        auto b = grayBitmap({{c.in, c.in}, {c.in, c.in}});
        ASSERT_EQ(filter(*b, c.k), RC_SUCCESS);
        EXPECT_EQ(b->get(1, 1), c.out) << "in " << c.in << " weight " << c.k.weights[0];
    }
}

TEST(SpatialFilter, UniformBitmapsUnderPredefinedKernels) {
    std::mt19937 rng(23);
    for (uint32_t index = 0; index < KernelPredefinedCount; ++index) {
        qxtest::Bitmap gray(6, 5, 0);
        gray.fill(77);
        qxtest::Bitmap colour(6, 5, 24);
        colour.fill(0x40a0c0);
        ASSERT_EQ(Zo_SpatialFilterBitmap(gray.desc(), ZO_PREDEFINED_KERNEL(index)), RC_SUCCESS);
        ASSERT_EQ(Zo_SpatialFilterBitmap(colour.desc(), ZO_PREDEFINED_KERNEL(index)), RC_SUCCESS);
        // Every table kernel's weights sum to 0: the result is its bias.
        const uint32_t level = index < 8 ? 128 : 0;
        // The edge pixels are included on purpose. If neighbours outside the bitmap counted as 0,
        // the weights would no longer cancel there.
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                ASSERT_EQ(gray.get(x, y), level) << "index " << index;
                // Multiplying by 0x010101 copies the level into all three channels, so 128 becomes
                // 0x808080.
                ASSERT_EQ(colour.get(x, y), level * 0x010101u) << "index " << index;
            }
        }
    }
}

TEST(SpatialFilter, TableSignConventions) {
    // A bright top half over a dark bottom half, as displayed.
    auto edge = [] { return grayBitmap({{90, 90, 90}, {90, 90, 90}, {10, 10, 10}, {10, 10, 10}}); };
    // Each filter needs its own copy of the edge because it overwrites what it reads.
    auto sobelRows = edge(), prewittRows = edge();
    ASSERT_EQ(Zo_SpatialFilterBitmap(sobelRows->desc(), ZO_PREDEFINED_KERNEL(KernelSobelRows)), RC_SUCCESS);
    ASSERT_EQ(Zo_SpatialFilterBitmap(prewittRows->desc(), ZO_PREDEFINED_KERNEL(KernelPrewittRows)), RC_SUCCESS);
    // In the middle of row 1 the Sobel sum is 4 * 90 - 4 * 10 = 320, held at 255. The Prewitt
    // kernel has its signs the other way round and gives 3 * 10 - 3 * 90 = -240, held at 0.
    EXPECT_EQ(sobelRows->getShown(1, 1), 255u);   // positive weights above
    EXPECT_EQ(prewittRows->getShown(1, 1), 0u);   // positive weights below
    auto left = [] { return grayBitmap({{90, 90, 10, 10}, {90, 90, 10, 10}, {90, 90, 10, 10}}); };
    auto sobelColumns = left(), prewittColumns = left();
    ASSERT_EQ(Zo_SpatialFilterBitmap(sobelColumns->desc(), ZO_PREDEFINED_KERNEL(KernelSobelColumns)), RC_SUCCESS);
    ASSERT_EQ(Zo_SpatialFilterBitmap(prewittColumns->desc(), ZO_PREDEFINED_KERNEL(KernelPrewittColumns)), RC_SUCCESS);
    // The Sobel sum is again 4 * 80 = 320 and saturates, while the Prewitt sum of 240 fits and so
    // checks the exact weights as well as the sign.
    EXPECT_EQ(sobelColumns->getShown(1, 1), 255u);    // both positive on the left
    EXPECT_EQ(prewittColumns->getShown(1, 1), 240u);  // 3 * 80
}

TEST(SpatialFilter, BottomUpGivesTheSameImageAsTopDown) {
    std::mt19937 rng(24);
    std::vector<std::vector<uint32_t>> picture(9, std::vector<uint32_t>(7));
    for (auto &row : picture) for (auto &v : row) v = rng() % 256;
    // The first kernel looks only upwards, and the even sides reach further down than up. A
    // symmetric kernel would not reveal rows taken in storage order.
    const Kernel kernels[] = {kernel3(1, 0, {0, -1, 0, 0, 1, 0, 0, 0, 0}), randomKernel(4, 5, rng),
                              randomKernel(2, 5, rng), randomKernel(5, 3, rng)};
    for (const Kernel &k : kernels) {
        auto down = grayBitmap(picture, 0), up = grayBitmap(picture, ZO_ROWS_BOTTOM_UP);
        ASSERT_EQ(filter(*down, k), RC_SUCCESS);
        ASSERT_EQ(filter(*up, k), RC_SUCCESS);
        EXPECT_EQ(shownRows(*down), shownRows(*up)) << "side " << k.side;
    }
    // The row above logical row y of a bottom-up bitmap is stored row H - y.
    auto up = grayBitmap({{5}, {50}, {120}}, ZO_ROWS_BOTTOM_UP);
    // This entry subtracts the pixel above from the pixel. The top row is its own upper neighbour,
    // so 5 - 5 = 0, then 50 - 5 = 45 and 120 - 50 = 70. Taking the neighbour from the wrong side
    // would give 5 - 50 and 50 - 120, both held at 0.
    ASSERT_EQ(Zo_SpatialFilterBitmap(up->desc(), ZO_PREDEFINED_KERNEL(KernelShiftDiffUp)), RC_SUCCESS);
    EXPECT_EQ(shownRows(*up), (std::vector<std::vector<uint32_t>>{{0}, {45}, {70}}));
}

TEST(SpatialFilter, EvenSidesReachDownAndRight) {
    // N = 2: the pixel, its right neighbour, the pixel below and below-right.
    auto b = grayBitmap({{1, 2, 4}, {8, 16, 32}});
    ASSERT_EQ(filter(*b, {1, 0, 2, {1, 1, 1, 1}}), RC_SUCCESS);
    // The top left pixel is 1 + 2 + 8 + 16 = 27. At the top right the missing column repeats the
    // last one, so 4 + 4 + 32 + 32 = 72, and the bottom right corner counts its own value four
    // times, giving 128.
    EXPECT_EQ(shownRows(*b), (std::vector<std::vector<uint32_t>>{{27, 54, 72}, {48, 96, 128}}));
    // N = 4 covers offsets -1 .. +2: a single weight at (t, u) = (3, 3) reads
    // two rows down and two columns right.
    std::vector<int32_t> w(16, 0);
    // Index 15 is 3 * 4 + 3, the last weight. Pixel (0, 0) therefore becomes the value 11 from
    // column 2 of row 2, and reads past the edge end at the last row or column.
    w[15] = 1;
    auto c = grayBitmap({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    ASSERT_EQ(filter(*c, {1, 0, 4, w}), RC_SUCCESS);
    EXPECT_EQ(shownRows(*c), (std::vector<std::vector<uint32_t>>{
                                 {11, 12, 12, 12}, {15, 16, 16, 16}, {15, 16, 16, 16}, {15, 16, 16, 16}}));
}

TEST(SpatialFilter, SumsBeyondThirtyTwoBitsStayExact) {
    std::mt19937 rng(25);
    // One product of INT32_MAX and a sample of 255 already needs about 39 bits. In the kernel with
    // weights and divisor 1 << 30 the factor cancels, leaving the plain sum of 16 samples plus
    // 128. With a bias of INT32_MAX even the last addition leaves the 32-bit range, so it too must
    // be done wider, before clamping.
    const Kernel wide[] = {
        kernel3(1, 0, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, 1, 2, 3}),
        kernel3(INT32_MAX, 100, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, 5, 5, 5}),
        {INT32_MIN, -3, 5, std::vector<int32_t>(25, INT32_MIN)},
        {1 << 30, 128, 4, std::vector<int32_t>(16, 1 << 30)},
        {1000003, 7, 2, {INT32_MAX, -INT32_MAX, 123456789, -987654321}},
        kernel3(9, INT32_MAX, {1, 1, 1, 1, 1, 1, 1, 1, 1}),   // bias far above 255
        kernel3(9, INT32_MIN, {1, 1, 1, 1, 1, 1, 1, 1, 1}),   // and far below 0
        {3, INT32_MIN + 5, 1, {INT32_MAX}},
    };
    for (const Kernel &k : wide) {
        auto bitmap = linearref::makeBitmap(linearref::allDepths()[9], 8, 6, 0, rng);
        const auto before = linearref::snapshot(*bitmap);
        ASSERT_EQ(filter(*bitmap, k), RC_SUCCESS);
        // Covers the 8 * 6 = 48 pixels, so the comparison takes in the edges as well.
        const auto mask = std::vector<uint8_t>(48, 1);
        const std::string diff = linearref::compareFiltered(*bitmap, before, mask, linearref::spatialBrute(before.samples, k, false));
        EXPECT_TRUE(diff.empty()) << "divisor " << k.divisor << ": " << diff;
    }
}

TEST(SpatialFilter, EmptyRegionReadsAndReportsButStoresNothing) {
    std::mt19937 rng(26);
    // One kernel of side 3 and one of side 5, because the reports must not depend on the kernel's
    // size.
    for (const Kernel &k : {kLineFalling, randomKernel(5, 4, rng)}) {
        auto bitmap = linearref::makeBitmap(linearref::allDepths()[8], 7, 4, 0, rng);
        linearref::setRegion(*bitmap, RegionKind::Empty, rng);
        const auto before = bitmap->allRows();
        qxtest::ProgressLog log;
        ASSERT_EQ(filter(*bitmap, k), RC_SUCCESS);
        EXPECT_EQ(bitmap->allRows(), before);
        // Four rows give steps of 25 after the opening 0. An empty region does not shorten the
        // walk over the rows.
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
}

TEST(SpatialFilter, ProgressAndRefusal) {
    std::mt19937 rng(27);
    for (const Kernel &k : {kLineFalling, randomKernel(4, 4, rng)}) {
        for (int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
            auto whole = linearref::makeBitmap(linearref::allDepths()[4], 5, 7, direction, rng);
            // Saved before the full run, so that every refusal below can start from the same
            // unfiltered pixels.
            const auto pristine = linearref::clone(*whole);
            {
                qxtest::ProgressLog log;
                ASSERT_EQ(filter(*whole, k), RC_SUCCESS);
                // One call before the first row and one after each of the seven, with the
                // percentage truncated: 400 / 7 = 57.1 reports 57 and 600 / 7 = 85.7 reports 85.
                EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
            }
            const auto filtered = shownRows(*whole);
            // Refusing at the first call leaves the bitmap as it was; at call
            // k the logical rows before k - 1 are filtered and the rest not.
            for (int refuse = 1; refuse <= 8; ++refuse) {
                // Refusal at call 1 filters no row, at call 4 the top three, and at call 8 all
                // seven. The last call can thus still make the function return 42 although the
                // picture is complete.
                auto copy = linearref::clone(*pristine);
                qxtest::Bitmap &b = *copy;
                const auto unfiltered = shownRows(b);
                qxtest::ResourceCheck resources;
                qxtest::ProgressLog log(refuse, 42);
                ASSERT_EQ(filter(b, k), 42);
                EXPECT_EQ(static_cast<int>(log.calls().size()), refuse);
                const auto rows = shownRows(b);
                for (int32_t y = 0; y < 7; ++y) {
                    // The rows are compared as displayed, so the work must run from the top of the
                    // picture down in both storage directions.
                    EXPECT_EQ(rows[static_cast<size_t>(y)], y < refuse - 1 ? filtered[static_cast<size_t>(y)] : unfiltered[static_cast<size_t>(y)])
                        << "refuse at " << refuse << " row " << y;
                }
                EXPECT_TRUE(resources.ok({b.desc()}));
            }
        }
    }
}

TEST(SpatialFilter, EveryAllocationFailureReleasesEverything) {
    std::mt19937 rng(28);
    // Sides 3, 5 and 9 are tried on a 6 x 5 bitmap, so the last one is larger than the bitmap in
    // both directions.
    const Kernel kernels[] = {kLineFalling, randomKernel(5, 4, rng), {1, 0, 9, std::vector<int32_t>(81, 1)}};
    for (const auto &depth : {linearref::allDepths()[4], linearref::allDepths()[5], linearref::allDepths()[10]}) {
        for (const Kernel &k : kernels) {
            std::unique_ptr<qxtest::Bitmap> bitmap;
            linearref::Snapshot before;
            std::vector<uint8_t> mask;
            std::unique_ptr<qxtest::ResourceCheck> resources;
            const int failures = qxtest::sweepAllocationFailures(
                [&] {
                    // The generator runs on from attempt to attempt, so the pixels and the mask
                    // differ each time. The region is set and the snapshot taken before the
                    // resource check begins, which puts their memory into its baseline.
                    bitmap = linearref::makeBitmap(depth, 6, 5, ZO_ROWS_BOTTOM_UP, rng);
                    mask = linearref::setRegion(*bitmap, RegionKind::Mask, rng);
                    before = linearref::snapshot(*bitmap);
                    resources = std::make_unique<qxtest::ResourceCheck>();
                },
                [&] { return filter(*bitmap, k); },
                [&](int n) {
                    EXPECT_TRUE(resources->ok({bitmap->desc()})) << depth.name << " failing after " << n;
                    // Unchanged pixels after a failure mean that the filter must get its memory
                    // before it stores the first row.
                    EXPECT_EQ(linearref::snapshot(*bitmap).raw, before.raw);
                });
            EXPECT_GT(failures, 2);
            EXPECT_TRUE(resources->ok({bitmap->desc()}));
            // After the sweep the variables belong to its last attempt, in which the filter
            // succeeded. The result must match the reference, with true standing for the bottom-up
            // rows chosen in the setup.
            EXPECT_TRUE(linearref::compareFiltered(*bitmap, before, mask, linearref::spatialBrute(before.samples, k, true)).empty());
        }
    }
}

}  // namespace
