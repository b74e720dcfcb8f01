// The one-pass 3 x 3 rectangle form: which plans it takes, its plain and
// vector rows against the position-by-position row on awkward widths, and
// Zo_BinaryFilterBitmap with rectangle elements (predefined squares, rows,
// columns and flat rectangles with offsets) against the brute-force rule.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "binary_reference.h"
#include "document/binary_element.h"
#include "document/binary_plan.h"
#include "document/binary_sample_rect.h"
#include "document/binary_sample_row.h"
#include "qx_each_isa.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"
#include "reference/binary_samples.h"

namespace {

using binarytest::Element;

// Side 3: the rows in rowMask (bit t for element row t) hold `value` over
// columns first..last, every other position is absent.
Element rectElement(bool maximum, unsigned rowMask, int first, int last, int32_t value) {
    Element e = binarytest::flatElement(maximum, 3, qx::ElementAbsent);
    for (int t = 0; t < 3; ++t)
        for (int u = first; u <= last; ++u)
            if (rowMask & (1u << t)) e.coefficients[size_t(t * 3 + u)] = value;
    return e;
}

// The mask is 1 to 7 and last is at least first, so at least one position is always present.
// Offsets beyond 255 in size push every sum to a limit, and INT32_MIN has to count as a present
// offset, as RowsMatchThePlainRow expects a rectangle from every element drawn here.
Element randomRect(std::mt19937 &rng, bool maximum) {
    static const int32_t values[] = {0, 0, 0, 1, -1, 40, -77, 255, -255, 300, -1000, INT32_MIN};
    const int first = int(rng() % 3);
    const int last = first + int(rng() % unsigned(3 - first));
    return rectElement(maximum, 1 + unsigned(rng() % 7), first, last,
                       values[rng() % std::size(values)]);
}

// The plain form comes first and is tested like the others, followed by the form for each
// instruction set.
std::vector<qx::SampleRectRow> rectForms() {
    std::vector<qx::SampleRectRow> forms = {qx::sampleRectRowReference()};
    for (qx::SampleRectRow form : qxtest::formsOfEachIsa(qx::sampleRectRow)) forms.push_back(form);
    return forms;
}

TEST(BinaryRect, TakesOnlyOneRunInOneGroup) {
    struct Case {
        const char *name;
        Element element;
        bool rect;
    };
    Element twoOffsets = binarytest::flatElement(true, 3);
    // Index 4 is the centre, row 1 and column 1. Its 5 among zeros breaks the single shared offset
    // that the rectangle form requires.
    twoOffsets.coefficients[4] = 5;
    Element cross = binarytest::flatElement(false, 3, qx::ElementAbsent);
    // A plus shape: the outer rows hold the middle column and the centre row holds all three, so
    // the rows do not form one group.
    for (int i : {1, 3, 4, 5, 7}) cross.coefficients[size_t(i)] = 0;
    Element gap = rectElement(true, 7, 0, 2, 0);
    // Removing the middle column leaves three equal rows, hence one group, but each with two
    // separate runs.
    gap.coefficients[1] = gap.coefficients[4] = gap.coefficients[7] = qx::ElementAbsent;
    Case cases[] = {
        {"square", binarytest::flatElement(true, 3), true},
        {"rows 0 and 2, one column", rectElement(false, 5, 1, 1, -9), true},
        {"offset rectangle", rectElement(true, 3, 0, 1, 120), true},
        {"two offsets", twoOffsets, false},
        {"cross", cross, false},
        {"columns 0 and 2", gap, false},
        {"nothing", binarytest::flatElement(true, 3, qx::ElementAbsent), false},
    };
    for (Case &c : cases) {
        qx::BinaryElement element;
        ASSERT_EQ(qx::selectBinaryElement(c.element.record(), element), RC_SUCCESS);
        qx::ElementPlan plan;
        // 50 x 50 is large enough that nothing of a 3 x 3 element is cut off, so the answer
        // depends on the shape alone.
        ASSERT_EQ(qx::buildSamplePlan(element, 50, 50, plan), RC_SUCCESS);
        qx::SampleRect rect;
        EXPECT_EQ(qx::sampleRectOf(plan, 1, rect), c.rect) << c.name;
    }
    for (uint32_t index : {uint32_t(BinaryMaxSquare), uint32_t(BinaryMinHorizontal),
                           uint32_t(BinaryMaxVertical)}) {
        qx::BinaryElement element;
        qx::selectBinaryElement(ZO_PREDEFINED_ELEMENT(index), element);
        qx::ElementPlan plan;
        ASSERT_EQ(qx::buildSamplePlan(element, 50, 50, plan), RC_SUCCESS);
        qx::SampleRect rect;
        EXPECT_TRUE(qx::sampleRectOf(plan, 3, rect)) << "predefined " << index;
    }
}

// Every form of the rectangle row equals the plain grouped row.
TEST(BinaryRect, RowsMatchThePlainRow) {
    std::mt19937 rng(31);
    // The row length in bytes is what matters to the vector forms, so widths 5, 10 and 11 are
    // there for 3-byte pixels: 15, 30 and 33 bytes. The 16 widths and the period of 3 in b share
    // no factor, so every width meets both pixel sizes.
    const int32_t widths[] = {1, 2, 5, 10, 11, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100, 333};
    for (int i = 0; i < 400; ++i) {
        Element e = randomRect(rng, i % 2 == 0);
        const int32_t width = widths[size_t(i) % std::size(widths)];
        // With fewer than three bitmap rows the plan is cut down, and a height of 1 leaves dy = 0
        // alone.
        const int32_t height = 1 + int32_t(rng() % 4);
        const int32_t b = i % 3 == 0 ? 3 : 1;
        SCOPED_TRACE(testing::Message() << "case " << i << " width " << width << " height "
                                        << height << " b " << b);
        qx::BinaryElement element;
        ASSERT_EQ(qx::selectBinaryElement(e.record(), element), RC_SUCCESS);
        qx::ElementPlan plan;
        ASSERT_EQ(qx::buildSamplePlan(element, width, height, plan), RC_SUCCESS);
        qx::SampleRect rect;
        ASSERT_TRUE(qx::sampleRectOf(plan, b, rect));

        qx::SampleRowWork work;
        work.plan = &plan;
        work.kernels = &qx::sampleKernelsReference();
        work.width = width;
        work.bytesPerPixel = b;
        // One pixel on each side is enough whatever the plan says, because a 3 x 3 element reaches
        // at most one column from its centre.
        work.padLeft = work.padRight = 1;
        const size_t padded = size_t(width + 2) * size_t(b);
        std::vector<std::vector<uint8_t>> rows;
        std::vector<const uint8_t *> byDy;
        for (int32_t dy = plan.dyMin; dy <= plan.dyMax; ++dy) {
            rows.push_back(std::vector<uint8_t>(padded));
            for (auto &v : rows.back()) v = uint8_t(rng());
            uint8_t *pixel0 = rows.back().data() + b;
            qx::padSampleRow(pixel0, width, b, 1, 1);
            byDy.push_back(pixel0);
        }
        std::vector<uint8_t> expected(size_t(width) * size_t(b));
        qx::filterSampleRowReference(work, byDy.data(), expected.data());
        // The form always takes three rows, even if the plan spans fewer, and the indices count
        // from dyMin. With a single row all three must be 0; repeating a row does no harm, as the
        // max or min of equal values is unchanged.
        const uint8_t *rectRows[3] = {byDy[size_t(rect.rowIndex[0])],
                                      byDy[size_t(rect.rowIndex[1])],
                                      byDy[size_t(rect.rowIndex[2])]};
        for (qx::SampleRectRow form : rectForms()) {
            // The output and the scratch row get different fill bytes, so old contents of either
            // that leak into the result show up. The scratch row has the same one-pixel padding as
            // the sources.
            std::vector<uint8_t> actual(expected.size(), 0x5A), vertical(padded, 0xA5);
            // The length is passed in bytes, width * b, not in pixels.
            form(actual.data(), rectRows, rect.columns, actual.size(), rect.offset, rect.maximum,
                 vertical.data() + b);
            ASSERT_EQ(actual, expected);
        }
    }
}

// The operation with rectangle elements on gray and 24-bit bitmaps, with and
// without a region, against the brute-force rule.
TEST(BinaryRect, FilterMatchesTheSampleRule) {
    std::mt19937 rng(32);
    const int32_t widths[] = {1, 3, 16, 17, 33, 70};
    // Heights 1 and 2 are lower than the element, so some of its rows always fall outside the
    // bitmap.
    const int32_t heights[] = {1, 2, 5};
    for (int i = 0; i < 48; ++i) {
        const int32_t bits = i % 2 == 0 ? 0 : 24;
        const int32_t width = widths[rng() % std::size(widths)];
        const int32_t height = heights[rng() % std::size(heights)];
        // i % 4 splits the cases while bits follows i % 2, so random rectangles and full squares
        // both meet gray and 24-bit bitmaps.
        Element e = i % 4 < 2 ? randomRect(rng, rng() % 2 == 0)
                              : binarytest::flatElement(rng() % 2 == 0, 3);
        const bool withRegion = i % 3 == 0;
        SCOPED_TRACE(testing::Message() << "case " << i << " bits " << bits << " " << width
                                        << "x" << height << (withRegion ? " region" : ""));
        qxtest::Bitmap bitmap(width, height, bits, ZO_ORDER_BGR, {},
                              i % 5 == 0 ? ZO_ROWS_BOTTOM_UP : 0);
        bitmap.fillRandom(rng);
        binarytest::expectSampleRule(bitmap, e, rng, withRegion);
    }
}

}  // namespace
