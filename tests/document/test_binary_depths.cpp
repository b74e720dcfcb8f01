// Zo_BinaryFilterBitmap against the brute-force sample rule on random
// bitmaps of every depth but 1 bit: awkward sizes (down to one pixel wide or
// high), random elements of sides 1 to 8 (and sides far larger than the
// bitmap), regions, both row directions.
#include <gtest/gtest.h>

#include "binary_reference.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qx_each_isa.h"
#include "qxtest.h"

namespace {

using binarytest::Element;

enum class Colours { None, Ramp, ReversedRamp, Random };

struct DepthCase {
    const char *name;
    int32_t bits;
    int32_t order;
    Colours colours;
};

const DepthCase Depths[] = {
    {"gray8", 0, ZO_ORDER_BGR, Colours::None},
    {"ramp8", 8, ZO_ORDER_BGR, Colours::Ramp},
    {"reversed8", 8, ZO_ORDER_BGR, Colours::ReversedRamp},
    {"colour8", 8, ZO_ORDER_BGR, Colours::Random},
    {"gray4", 4, ZO_ORDER_BGR, Colours::Ramp},
    {"colour4", 4, ZO_ORDER_BGR, Colours::Random},
    {"gray2", 2, ZO_ORDER_BGR, Colours::Ramp},
    {"bgr16", 16, ZO_ORDER_BGR, Colours::None},
    {"rgb16", 16, ZO_ORDER_RGB, Colours::None},
    {"bgr24", 24, ZO_ORDER_BGR, Colours::None},
    {"rgb24", 24, ZO_ORDER_RGB, Colours::None},
    {"bgra32", 32, ZO_ORDER_BGR, Colours::None},
};

std::vector<uint8_t> palette(const DepthCase &c, std::mt19937 &rng) {
    const int bits = c.bits == 0 ? 8 : c.bits;
    switch (c.colours) {
    case Colours::None:
        return {};
    case Colours::Ramp:
        return qxtest::grayRampEntries(bits);
    case Colours::ReversedRamp:
        return qxtest::grayRampEntries(bits, true);
    case Colours::Random: {
        std::vector<qxtest::Rgb> colours(size_t(1) << bits);
        for (auto &rgb : colours) rgb = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        return qxtest::paletteEntries(colours);
    }
    }
    return {};
}

// Filters a random bitmap and checks every pixel against the model.
void checkRandomCase(const DepthCase &c, std::mt19937 &rng, int32_t width, int32_t height,
                     Element &element, bool withRegion, int32_t rowDirection) {
    SCOPED_TRACE(testing::Message() << c.name << " " << width << "x" << height << " side "
                                    << element.side << (element.maximum ? " max" : " min")
                                    << (withRegion ? " region" : "") << " dir " << rowDirection);
    qxtest::Bitmap bitmap(width, height, c.bits, c.order, palette(c, rng), rowDirection);
    bitmap.fillRandom(rng);
    binarytest::expectSampleRule(bitmap, element, rng, withRegion);
}

TEST(BinaryFilterDepths, RandomBitmapsMatchTheSampleRule) {
    std::mt19937 rng(20240611);
    const int32_t widths[] = {1, 2, 3, 5, 8, 13, 31, 33, 47, 70};
    const int32_t heights[] = {1, 2, 3, 4, 7, 12};
    const int sides[] = {1, 2, 3, 3, 3, 4, 5, 6, 7, 8};
    for (const DepthCase &c : Depths)
        for (int i = 0; i < 24; ++i) {
            const int32_t width = widths[rng() % std::size(widths)];
            const int32_t height = heights[rng() % std::size(heights)];
            Element element =
                binarytest::randomElement(rng, rng() % 2 == 0, sides[rng() % std::size(sides)]);
            checkRandomCase(c, rng, width, height, element, rng() % 3 == 0,
                            rng() % 2 == 0 ? 0 : ZO_ROWS_BOTTOM_UP);
            if (testing::Test::HasFatalFailure()) return;
        }
}

// Elements much larger than the bitmap: offsets past the edges fold onto
// the edge pixel.
TEST(BinaryFilterDepths, ElementsLargerThanTheBitmap) {
    std::mt19937 rng(77);
    const DepthCase &gray = Depths[0], &colour = Depths[9];
    for (int i = 0; i < 16; ++i) {
        Element element = binarytest::randomElement(rng, i % 2 == 0, 9 + int(rng() % 20));
        checkRandomCase(i % 4 < 2 ? gray : colour, rng, 1 + int32_t(rng() % 6),
                        1 + int32_t(rng() % 5), element, i % 3 == 0,
                        i % 5 == 0 ? ZO_ROWS_BOTTOM_UP : 0);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Wide rows exercise the vector kernels' full lanes and tails, and long flat
// runs their window doubling.
TEST(BinaryFilterDepths, WideRowsAndLongRuns) {
    std::mt19937 rng(5);
    const int sides[] = {3, 9, 16, 17};
    for (int side : sides)
        for (bool maximum : {true, false}) {
            Element flat = binarytest::flatElement(maximum, side, int32_t(rng() % 41) - 20);
            checkRandomCase(Depths[0], rng, 131, 5, flat, false, 0);
            checkRandomCase(Depths[9], rng, 67, 4, flat, true, ZO_ROWS_BOTTOM_UP);
            Element random = binarytest::randomElement(rng, maximum, side);
            checkRandomCase(Depths[0], rng, 97, 3, random, false, 0);
            // Tall bitmaps: the rows of the window cycle through the ring.
            checkRandomCase(Depths[0], rng, 23, 41, flat, side % 2 == 0, 0);
            Element column = binarytest::flatElement(maximum, side, 256);
            for (int t = 0; t < side; ++t)
                column.coefficients[size_t(t * side + side / 3)] = t == 0 ? -5 : 0;
            checkRandomCase(Depths[9], rng, 9, 37, column, false, ZO_ROWS_BOTTOM_UP);
            if (testing::Test::HasFatalFailure()) return;
        }
}

void checkRectangles() {
    std::mt19937 rng(4242);
    const int32_t heights[] = {1, 2, 5, 17, 40, 75};
    const int32_t offsets[] = {0, 0, 7, -9, 200, -255, 300};
    // Every width to 70, then a few rows longer than the short-row kernels take.
    const std::vector<int32_t> widths = [] {
        std::vector<int32_t> w;
        for (int32_t x = 1; x <= 70; ++x) w.push_back(x);
        for (int32_t x : {90, 102, 130, 257, 300}) w.push_back(x);
        return w;
    }();
    for (int32_t width : widths) {
        const int side = 4 + int(rng() % 17);
        Element element = binarytest::flatElement(rng() % 2 == 0, side, 256);
        const int t0 = int(rng() % unsigned(side)), u0 = int(rng() % unsigned(side));
        const int t1 = t0 + int(rng() % unsigned(side - t0)), u1 = u0 + int(rng() % unsigned(side - u0));
        const int32_t offset = offsets[rng() % std::size(offsets)];
        for (int t = t0; t <= t1; ++t)
            for (int u = u0; u <= u1; ++u) element.coefficients[size_t(t * side + u)] = offset;
        const DepthCase &depth = width % 3 == 0 ? Depths[9] : Depths[0];
        checkRandomCase(depth, rng, width, heights[rng() % std::size(heights)], element,
                        rng() % 3 == 0, rng() % 2 == 0 ? 0 : ZO_ROWS_BOTTOM_UP);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Elements that are one rectangle with one offset anywhere in the element
// (the box form: blocks of the rectangle's height down the rows): every
// width from 1 to 70, heights across several blocks, both depths' byte
// widths, regions and both row directions, under every instruction set.
TEST(BinaryFilterDepths, RectangularElementsMatchTheSampleRule) {
    qxtest::forEachIsa([] { checkRectangles(); });
}

}  // namespace
