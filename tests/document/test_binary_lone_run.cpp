// Elements that reduce to one run without offset (flat squares, rows,
// columns, rectangles of any side) store their last pass straight into the
// output row with no fill: the grouped row against the plain one over an
// output row full of garbage, and the operation against the brute-force rule
// on gray and 24-bit bitmaps tall enough for the row table.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "binary_reference.h"
#include "document/binary_element.h"
#include "document/binary_plan.h"
#include "document/binary_sample_kernels.h"
#include "document/binary_sample_row.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"
#include "reference/binary_samples.h"

namespace {

using binarytest::Element;

// Side x side, flat over rows top..bottom and columns first..last.
Element flatRectangle(bool maximum, int side, int top, int bottom, int first, int last) {
    // Starts with every position absent and then gives the rectangle offset 0. Both ranges are
    // inclusive and coefficients are stored row by row, so top = bottom and first = last leave a
    // single position.
    Element e = binarytest::flatElement(maximum, side, qx::ElementAbsent);
    for (int t = top; t <= bottom; ++t)
        for (int u = first; u <= last; ++u) e.coefficients[size_t(t * side + u)] = 0;
    return e;
}

// The far edges are drawn from what remains after the near ones, so the rectangle is never empty
// and never leaves the square: with side 5 and top 3, bottom is 3 or 4.
Element randomFlatRectangle(std::mt19937 &rng, bool maximum, int side) {
    const int top = int(rng() % unsigned(side)), first = int(rng() % unsigned(side));
    return flatRectangle(maximum, side, top, top + int(rng() % unsigned(side - top)), first,
                         first + int(rng() % unsigned(side - first)));
}

TEST(BinaryLoneRun, GroupedRowNeedsNoFill) {
    std::mt19937 rng(41);
    for (int i = 0; i < 240; ++i) {
        // Each side from 1 to 20 comes up 12 times. As 20 is even, the parity of i fixes that of
        // side: the full squares have odd sides and the random rectangles even ones.
        const int side = 1 + i % 20;
        Element e = i % 2 == 0 ? binarytest::flatElement(i % 4 == 0, side)
                               : randomFlatRectangle(rng, i % 4 == 1, side);
        const int32_t width = 1 + int32_t(rng() % 80), height = 1 + int32_t(rng() % 25);
        const int32_t b = i % 3 == 0 ? 3 : 1;
        SCOPED_TRACE(testing::Message() << "case " << i << " side " << side << " width "
                                        << width << " height " << height);
        qx::BinaryElement element;
        ASSERT_EQ(qx::selectBinaryElement(e.record(), element), RC_SUCCESS);
        qx::ElementPlan plan;
        ASSERT_EQ(qx::buildSamplePlan(element, width, height, plan), RC_SUCCESS);
        // The case only means something if the plan, after being cut to the bitmap, is still one
        // group with one run, the shape whose last pass goes straight to the output.
        ASSERT_EQ(plan.groupCount, 1u);
        ASSERT_EQ(plan.groups[0].runCount, 1u);

        qx::SampleRowWork work;
        work.plan = &plan;
        work.width = width;
        work.bytesPerPixel = b;
        // A rectangle beside the centre needs padding on one side only: a dx range of -2..-1 gives
        // 2 pixels on the left and 0 on the right.
        work.padLeft = std::max(0, -plan.dxMin);
        work.padRight = std::max(0, plan.dxMax);
        const size_t padded = size_t(width + work.padLeft + work.padRight) * size_t(b);
        std::vector<std::vector<uint8_t>> rows;
        std::vector<const uint8_t *> byDy;
        for (int32_t dy = plan.dyMin; dy <= plan.dyMax; ++dy) {
            rows.push_back(std::vector<uint8_t>(padded));
            for (auto &v : rows.back()) v = uint8_t(rng());
            uint8_t *pixel0 = rows.back().data() + size_t(work.padLeft) * size_t(b);
            // Padding comes after the random fill because it is derived from the row's own pixels;
            // in the other order the fill would destroy it.
            qx::padSampleRow(pixel0, width, b, work.padLeft, work.padRight);
            byDy.push_back(pixel0);
        }
        std::vector<uint8_t> vertical(padded), doubling(padded);
        work.vertical = vertical.data() + size_t(work.padLeft) * size_t(b);
        work.doubling = doubling.data();
        std::vector<uint8_t> expected(size_t(width) * size_t(b));
        work.kernels = &qx::sampleKernelsReference();
        qx::filterSampleRowReference(work, byDy.data(), expected.data());
        // Several fill values are needed because 0 changes nothing in a maximum and 255 nothing in
        // a minimum. A pass that wrongly folded into the old output would look right for one of
        // them, but not for both.
        for (const qx::SampleKernels *k : {&qx::sampleKernelsReference(), &qx::sampleKernels()})
            for (uint8_t garbage : {uint8_t(0), uint8_t(0x7F), uint8_t(255)}) {
                work.kernels = k;
                // A new vector for each run keeps a correct earlier result from hiding bytes that
                // the current run fails to write.
                std::vector<uint8_t> actual(expected.size(), garbage);
                qx::filterSampleRow(work, byDy.data(), actual.data());
                ASSERT_EQ(actual, expected) << "garbage " << int(garbage);
            }
    }
}

// Runs the public entry point on whole bitmaps and compares each pixel with a slow model computed
// from the same starting samples.
TEST(BinaryLoneRun, FilterMatchesTheSampleRule) {
    std::mt19937 rng(42);
    for (int i = 0; i < 24; ++i) {
        // Sides run from 4 to 17, so the 3 x 3 size is left out here.
        const int side = 4 + i % 14;
        const int32_t bits = i % 3 == 0 ? 24 : 0;
        const int32_t width = 1 + int32_t(rng() % 70), height = 1 + int32_t(rng() % 40);
        Element e = i % 2 == 0 ? binarytest::flatElement(i % 4 == 0, side)
                               : randomFlatRectangle(rng, i % 4 == 1, side);
        SCOPED_TRACE(testing::Message() << "case " << i << " side " << side << " bits " << bits
                                        << " " << width << "x" << height);
        qxtest::Bitmap bitmap(width, height, bits, ZO_ORDER_BGR, {},
                              i % 5 == 0 ? ZO_ROWS_BOTTOM_UP : 0);
        bitmap.fillRandom(rng);
        // The working samples and the shown values must be taken before the call, because the
        // filter changes the bitmap in place and the model needs the original pixels.
        const binarytest::Working work = binarytest::workingSamples(bitmap);
        const std::vector<uint32_t> before = binarytest::shownValues(bitmap);
        const std::vector<uint8_t> filtered =
            binarytest::filterSamples(work.samples, width, height, work.channels, e);
        // Created right before the call and queried right after it, so that the check spans the
        // filter alone and not the test's own buffers.
        qxtest::ResourceCheck resources;
        ASSERT_EQ(Zo_BinaryFilterBitmap(bitmap.desc(), e.record()), RC_SUCCESS);
        EXPECT_TRUE(resources.ok({bitmap.desc()}));
        const std::vector<uint32_t> after = binarytest::shownValues(bitmap);
        // p counts pixels row by row, and the filtered samples of one pixel lie together, so pixel
        // p starts at p * channels. The message turns p back into x,y.
        for (size_t p = 0; p < after.size(); ++p)
            ASSERT_EQ(after[p], binarytest::storedValue(
                                    bitmap, &filtered[p * size_t(work.channels)], work.channels,
                                    before[p]))
                << "pixel " << p % size_t(width) << "," << p / size_t(width);
    }
}

}  // namespace
