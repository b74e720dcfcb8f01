// Zo_SharpenBitmap and Zo_EmbossBitmap: the records they build (seen through
// the spatial filter with the same record), their argument order, the
// telling strengths, and release of the record on every path.
#include <gtest/gtest.h>

#include <random>

#include "linear_reference.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"

namespace {

using linearref::Kernel;

// Sets the eight outer weights alike and puts index 4, the middle of the 3 x 3 square, apart. For
// example uniform3(44, 0, 36, 1) has weights adding up to 36 + 8 = 44, the divisor, so a flat area
// keeps its level.
Kernel uniform3(int32_t divisor, int32_t bias, int32_t centre, int32_t others) {
    Kernel k{divisor, bias, 3, std::vector<int32_t>(9, others)};
    k.weights[4] = centre;
    return k;
}

// The record is a named local so that it is still alive while the filter reads it. The bitmap is
// changed in place and the filter's return code is passed on.
int filter(qxtest::Bitmap &bitmap, const Kernel &kernel) {
    const std::vector<int32_t> record = linearref::recordOf(kernel);
    return Zo_SpatialFilterBitmap(bitmap.desc(), linearref::asRecord(record));
}

// The generator is local, so the same index and seed give the same 9 x 7 pixels again. The failure
// sweep at the end relies on this.
std::unique_ptr<qxtest::Bitmap> randomBitmap(int depthIndex, uint32_t seed) {
    std::mt19937 rng(seed);
    return linearref::makeBitmap(linearref::allDepths()[static_cast<size_t>(depthIndex)], 9, 7, 0, rng);
}

// Indices into linearref::allDepths(), not bit counts.
constexpr int kGray = 4, kColour = 9;

TEST(SharpenBitmap, ArgumentOrderAndZero) {
    auto bitmap = randomBitmap(kGray, 1);
    const auto before = bitmap->allRows();
    EXPECT_EQ(Zo_SharpenBitmap(nullptr, 0), RC_BAD_BITMAP);
    // Both arguments are bad here, and the bitmap's code must win over the strength's.
    EXPECT_EQ(Zo_SharpenBitmap(nullptr, 1001), RC_BAD_BITMAP);
    BitmapDescriptor unallocated{};
    EXPECT_EQ(Zo_SharpenBitmap(&unallocated, 500), RC_BAD_BITMAP);
    // 1001 and -1001 lie just outside the accepted range. INT32_MIN has no positive counterpart in
    // 32 bits, so a range test made by negating the value would not catch it.
    for (int32_t refused : {1001, -1001, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(Zo_SharpenBitmap(bitmap->desc(), refused), RC_BAD_PARAMETER) << refused;
    }
    // Zero: success at once, nothing allocated, nothing reported.
    qxtest::ResourceCheck resources;
    qxtest::ProgressLog log;
    {
        // The braces limit the failing allocations to this one call.
        qxtest::FailAllocations none(0);
        EXPECT_EQ(Zo_SharpenBitmap(bitmap->desc(), 0), RC_SUCCESS);
    }
    EXPECT_TRUE(log.calls().empty());
    EXPECT_EQ(bitmap->allRows(), before);
    EXPECT_TRUE(resources.ok({bitmap->desc()}));
}

TEST(SharpenBitmap, TellingStrengths) {
    // With t = 1000 - |sharpness| and q as below, blurring has centre q + 1, others 1 and divisor
    // q + 9; sharpening has centre q + 9, others -1 and divisor q + 1. For 500, q = floor(35500 /
    // 999) = 35, giving 44 and 36. At -986, 71 * 14 = 994 is still under 999, so q is 0; at -985,
    // 1065 makes it 1.
    const struct {
        int32_t sharpness, centre, others, divisor;
    } cases[] = {
        {-1000, 1, 1, 9}, {-500, 36, 1, 44}, {-1, 72, 1, 80}, {1, 80, -1, 72},
        {500, 44, -1, 36}, {999, 9, -1, 1}, {1000, 9, -1, 1}, {-999, 1, 1, 9}, {-998, 1, 1, 9},
        {-986, 1, 1, 9}, {-985, 2, 1, 10},  // q = floor(71 t / 999) steps at t = 15
    };
    for (const auto &c : cases) {
        for (int depth : {kGray, kColour}) {
            // Adding 2000 keeps the sum positive before the cast, so -1000 yields seed 1002. The
            // clone must be taken before the call, which overwrites the pixels.
            auto sharpened = randomBitmap(depth, 2 + static_cast<uint32_t>(c.sharpness + 2000));
            auto byRecord = linearref::clone(*sharpened);
            ASSERT_EQ(Zo_SharpenBitmap(sharpened->desc(), c.sharpness), RC_SUCCESS);
            ASSERT_EQ(filter(*byRecord, uniform3(c.divisor, 0, c.centre, c.others)), RC_SUCCESS);
            EXPECT_EQ(sharpened->allRows(), byRecord->allRows()) << "sharpness " << c.sharpness;
        }
    }
}

TEST(SharpenBitmap, StrongestBlurIsTheTruncatedMean) {
    for (int depth : {kGray, kColour}) {
        auto bitmap = randomBitmap(depth, 3);
        const auto before = linearref::snapshot(*bitmap);
        ASSERT_EQ(Zo_SharpenBitmap(bitmap->desc(), -1000), RC_SUCCESS);
        // One entry for each of the 9 * 7 = 63 pixels, so the edges are compared too.
        const auto mask = std::vector<uint8_t>(63, 1);
        EXPECT_EQ(linearref::compareFiltered(*bitmap, before, mask, linearref::averageBrute(before.samples, 3)), "");
    }
}

// In the strengths used here the weights add up to the divisor. For 321, q = floor(71 * 679 / 999)
// = 48, so the centre is 57 and the divisor 49: (57 - 8) * 201 / 49 = 201. Edge pixels hold as
// well only if neighbours outside the bitmap take edge values; zeros there would shift the result.
TEST(SharpenBitmap, UniformBitmapsStayUniform) {
    for (int32_t sharpness : {-1000, -700, -1, 1, 321, 1000}) {
        qxtest::Bitmap gray(5, 4, 0), colour(5, 4, 24);
        gray.fill(201);
        colour.fill(0x10e080);
        ASSERT_EQ(Zo_SharpenBitmap(gray.desc(), sharpness), RC_SUCCESS);
        ASSERT_EQ(Zo_SharpenBitmap(colour.desc(), sharpness), RC_SUCCESS);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                ASSERT_EQ(gray.get(x, y), 201u) << sharpness;
                ASSERT_EQ(colour.get(x, y), 0x10e080u) << sharpness;
            }
        }
    }
}

TEST(EmbossBitmap, ArgumentOrder) {
    auto bitmap = randomBitmap(kGray, 4);
    const auto before = bitmap->allRows();
    EXPECT_EQ(Zo_EmbossBitmap(nullptr, 9, 5000), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_EmbossBitmap(nullptr, 0, 0), RC_BAD_BITMAP);
    // Direction 8 and depth 1001 are the first values past their ranges. The 0xffffffff entries
    // would slip through an upper-limit test if they were treated as signed, since they would
    // become -1.
    const struct { uint32_t direction, depth; } refused[] = {{8, 0}, {0, 1001}, {0xffffffffu, 10}, {3, 0xffffffffu}};
    for (const auto &r : refused) {
        EXPECT_EQ(Zo_EmbossBitmap(bitmap->desc(), r.direction, r.depth), RC_BAD_PARAMETER)
            << r.direction << " " << r.depth;
    }
    EXPECT_EQ(bitmap->allRows(), before);
}

TEST(EmbossBitmap, MiddleDepthsEqualThePredefinedKernel) {
    for (uint32_t direction = 0; direction < 8; ++direction) {
        auto predefined = randomBitmap(kColour, 5 + direction);
        auto pristine = linearref::clone(*predefined);
        ASSERT_EQ(Zo_SpatialFilterBitmap(predefined->desc(), ZO_PREDEFINED_KERNEL(direction)), RC_SUCCESS);
        // These 31 depths around 500 form a plateau on which weights stay at 1 and -1 and the
        // divisor at 1. Each starts from a fresh clone, because embossing an embossed bitmap would
        // give something else.
        for (uint32_t depth = 485; depth <= 515; ++depth) {
            auto embossed = linearref::clone(*pristine);
            ASSERT_EQ(Zo_EmbossBitmap(embossed->desc(), direction, depth), RC_SUCCESS);
            ASSERT_EQ(embossed->allRows(), predefined->allRows()) << direction << " " << depth;
        }
    }
}

TEST(EmbossBitmap, TellingStrengths) {
    // Positions of +w and -w by direction.
    const int plus[8] = {1, 2, 5, 8, 7, 6, 3, 0}, minus[8] = {7, 6, 3, 0, 1, 2, 5, 8};
    // Below the plateau the weight stays 1 and the divisor grows; above it the divisor stays 1 and
    // the weight grows. A difference of 34 between the two neighbours thus adds 34 / 17 = 2 at
    // depth 0, but 34 * 17 at depth 1000, which saturates.
    const struct { uint32_t depth; int32_t divisor, w; } cases[] = {
        {0, 17, 1}, {250, 9, 1}, {484, 2, 1}, {516, 1, 2}, {750, 1, 9}, {1000, 1, 17}, {31, 16, 1}, {32, 16, 1}};
    for (const auto &c : cases) {
        for (uint32_t direction : {0u, 3u, 6u}) {
            auto embossed = randomBitmap(kGray, 20 + c.depth);
            auto byRecord = linearref::clone(*embossed);
            Kernel k{c.divisor, 128, 3, std::vector<int32_t>(9, 0)};
            // Direction 0 puts +w at index 1, above the centre, and -w at index 7, below it.
            // Direction 3 uses the corners 8 and 0, and direction 6 the left and right neighbours
            // 3 and 5.
            k.weights[static_cast<size_t>(plus[direction])] = c.w;
            k.weights[static_cast<size_t>(minus[direction])] = -c.w;
            ASSERT_EQ(Zo_EmbossBitmap(embossed->desc(), direction, c.depth), RC_SUCCESS);
            ASSERT_EQ(filter(*byRecord, k), RC_SUCCESS);
            EXPECT_EQ(embossed->allRows(), byRecord->allRows()) << "depth " << c.depth;
        }
    }
}

TEST(EmbossBitmap, UniformIsMidGrayAndShallowStaysNearIt) {
    std::mt19937 rng(6);
    for (uint32_t depth : {0u, 333u, 1000u}) {
        qxtest::Bitmap colour(6, 5, 24);
        colour.fill(0x3377ee);
        std::vector<uint8_t> mask(30, 0);
        // Entries 6 to 19 cover rows 1 and 2 and the first two pixels of row 3, so the region ends
        // in the middle of a row.
        for (int i = 6; i < 20; ++i) mask[static_cast<size_t>(i)] = 1;
        ASSERT_EQ(Zo_SetBitmapRegionMask(colour.desc(), mask.data(), 6), RC_SUCCESS);
        ASSERT_EQ(Zo_EmbossBitmap(colour.desc(), depth % 8, depth), RC_SUCCESS);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                // Equal neighbours cancel, leaving the bias 128, or 0x80 in each channel, at every
                // depth tried. Pixels outside the mask must keep their old colour.
                ASSERT_EQ(colour.get(x, y), mask[static_cast<size_t>(y * 6 + x)] ? 0x808080u : 0x3377eeu);
            }
        }
    }
    auto noisy = linearref::makeBitmap(linearref::allDepths()[kColour], 16, 9, 0, rng);
    ASSERT_EQ(Zo_EmbossBitmap(noisy->desc(), 5, 0), RC_SUCCESS);
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const qxtest::Rgb c = noisy->color(x, y);
            for (int v : {c.r, c.g, c.b}) {
                // At depth 0 the largest difference is 255 / 17 = 15, so channels stay within 128
                // - 15 = 113 and 128 + 15 = 143.
                ASSERT_GE(v, 113);
                ASSERT_LE(v, 143);
            }
        }
    }
}

TEST(SharpenAndEmboss, ReleaseTheRecordOnEveryPath) {
    struct Op {
        const char *name;
        std::function<int(BitmapDescriptor *)> run;
    };
    // None of these strengths is zero, because sharpening by zero returns before a record is
    // allocated.
    const Op ops[] = {
        {"sharpen", [](BitmapDescriptor *b) { return Zo_SharpenBitmap(b, 700); }},
        {"blur", [](BitmapDescriptor *b) { return Zo_SharpenBitmap(b, -300); }},
        {"emboss", [](BitmapDescriptor *b) { return Zo_EmbossBitmap(b, 2, 900); }},
    };
    for (const Op &op : ops) {
        for (int depth : {kGray, 5}) {
            std::unique_ptr<qxtest::Bitmap> bitmap;
            std::vector<uint32_t> raw;
            std::unique_ptr<qxtest::ResourceCheck> resources;
            const int failures = qxtest::sweepAllocationFailures(
                [&] {
                    // Rebuilding from seed 7 gives each attempt the same start. The resource check
                    // is made last so that the bitmap itself belongs to its baseline.
                    bitmap = randomBitmap(depth, 7);
                    raw = linearref::snapshot(*bitmap).raw;
                    resources = std::make_unique<qxtest::ResourceCheck>();
                },
                [&] { return op.run(bitmap->desc()); },
                [&](int k) {
                    EXPECT_TRUE(resources->ok({bitmap->desc()})) << op.name << " failing after " << k;
                    EXPECT_EQ(linearref::snapshot(*bitmap).raw, raw);
                });
            // More than one failure is needed to show that the sweep got beyond the first
            // allocation.
            EXPECT_GT(failures, 1) << op.name;
            EXPECT_TRUE(resources->ok({bitmap->desc()}));
        }
        // A refusing callback comes back through the record's release.
        auto bitmap = randomBitmap(kGray, 8);
        qxtest::ResourceCheck resources;
        // Refuses at the third progress call with -77, by which time the record exists and
        // filtering has begun. The operation must hand that value back unchanged.
        qxtest::ProgressLog log(3, -77);
        EXPECT_EQ(op.run(bitmap->desc()), -77) << op.name;
        EXPECT_TRUE(resources.ok({bitmap->desc()}));
    }
}

}  // namespace
