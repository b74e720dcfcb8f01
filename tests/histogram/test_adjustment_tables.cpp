// The tables of equalisation, stretch and histogram contrast, on histograms
// built for the purpose: the occupied range, the worked examples, rounding
// toward zero, the 64-bit equalisation product and the cases without a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "histogram/adjustment_tables.h"

namespace {

using Counts = std::array<uint32_t, 256>;
using Table = std::array<uint8_t, 256>;

Counts histogramWith(std::initializer_list<std::pair<int, uint32_t>> values) {
    Counts c{};
    for (auto [v, n] : values) c[v] = n;
    return c;
}

Table identity() {
    Table t;
    for (int j = 0; j < 256; ++j) t[j] = static_cast<uint8_t>(j);
    return t;
}

TEST(AdjustmentTables, OccupiedRange) {
    struct Case {
        Counts counts;
        int low, high, mid;
    };
    const Case cases[] = {
        {histogramWith({{0, 1}, {255, 1}}), 0, 255, 127},
        {histogramWith({{100, 3}, {151, 2}}), 100, 151, 125},
        {histogramWith({{0, 9}}), 0, 0, 0},
        {histogramWith({{255, 9}}), 255, 255, 255},
        {histogramWith({{0, 1}, {1, 1}}), 0, 1, 0},
        {Counts{}, 255, 0, 127},
    };
    for (const Case &c : cases) {
        const qx::OccupiedRange r = qx::occupiedRange(c.counts.data());
        EXPECT_EQ(r.Low, c.low);
        EXPECT_EQ(r.High, c.high);
        EXPECT_EQ(r.Mid, c.mid);
    }
}

TEST(AdjustmentTables, StretchExamples) {
    Table table{};
    // Low 0, high 255: the identity.
    Counts full = histogramWith({{0, 5}, {255, 5}});
    ASSERT_TRUE(qx::buildStretchTable(full.data(), table.data()));
    EXPECT_EQ(table, identity());

    // Low 100, high 150, mid 125: division truncates toward zero.
    Counts narrow = histogramWith({{100, 1}, {150, 1}});
    ASSERT_TRUE(qx::buildStretchTable(narrow.data(), table.data()));
    EXPECT_EQ(table[125], 127);
    EXPECT_EQ(table[150], 255);
    EXPECT_EQ(table[100], 0);   // -128 + 127 held at 0
    EXPECT_EQ(table[101], 5);   // 128 * -24 / 25 = -122
    EXPECT_EQ(table[126], 132); // 128 / 25 = 5
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);

    // A single occupied value: no table.
    for (int v : {0, 40, 255}) {
        Counts single = histogramWith({{v, 7}});
        Table untouched;
        untouched.fill(9);
        EXPECT_FALSE(qx::buildStretchTable(single.data(), untouched.data())) << v;
        EXPECT_EQ(untouched[0], 9);
    }
}

TEST(AdjustmentTables, ContrastStepRounding) {
    // Mid 0 (low 0, high 1): the first loop is empty and every entry is
    // j + s held within 0..255.
    const Counts midZero = histogramWith({{0, 1}, {1, 1}});
    const std::pair<int32_t, int32_t> steps[] = {{-1000, -127}, {-12, -1}, {-11, 0}, {0, 0},
                                                 {3, 0},        {4, 1},    {500, 64}, {1000, 128}};
    for (auto [change, s] : steps) {
        Table table{};
        qx::buildContrastTable(midZero.data(), change, table.data());
        for (int32_t j = 0; j < 256; ++j)
            ASSERT_EQ(table[j], std::clamp(j + s, 0, 255)) << "change " << change << " j " << j;
    }
}

TEST(AdjustmentTables, ContrastAroundMid) {
    const Counts full = histogramWith({{0, 1}, {255, 1}});  // mid 127
    Table table{};
    qx::buildContrastTable(full.data(), 0, table.data());
    EXPECT_EQ(table, identity());

    qx::buildContrastTable(full.data(), 1000, table.data());  // s = 128
    for (int j = 0; j < 127; ++j) EXPECT_EQ(table[j], 0) << j;
    for (int j = 127; j < 256; ++j) EXPECT_EQ(table[j], 255) << j;

    // Lowering moves toward mid and never past it.
    const Counts narrow = histogramWith({{50, 1}, {150, 1}});  // mid 100
    qx::buildContrastTable(narrow.data(), -1000, table.data());  // s = -127
    for (int j = 0; j < 228; ++j) EXPECT_EQ(table[j], 100) << j;
    EXPECT_EQ(table[255], 128);
    qx::buildContrastTable(narrow.data(), -250, table.data());  // s = -31
    EXPECT_EQ(table[50], 81);
    EXPECT_EQ(table[80], 100);
    EXPECT_EQ(table[150], 119);
    EXPECT_EQ(table[120], 100);
}

TEST(AdjustmentTables, Equalize) {
    Table table{};
    // One value: 0 below it, 255 from it on.
    Counts single = histogramWith({{40, 12}});
    ASSERT_TRUE(qx::buildEqualizeTable(single.data(), 12, table.data()));
    for (int j = 0; j < 256; ++j) EXPECT_EQ(table[j], j < 40 ? 0 : 255) << j;
    EXPECT_EQ(single[255], 12u);  // cumulative in place

    // Counts near 2^32: the product needs 64 bits.
    Counts big = histogramWith({{0, 0x80000000u}, {1, 0x7FFFFFFFu}});
    ASSERT_TRUE(qx::buildEqualizeTable(big.data(), 0xFFFFFFFFull, table.data()));
    EXPECT_EQ(table[0], 127);
    EXPECT_EQ(table[1], 255);

    // Three values: floor(cumulative * 255 / 10).
    Counts three = histogramWith({{10, 3}, {20, 3}, {30, 4}});
    ASSERT_TRUE(qx::buildEqualizeTable(three.data(), 10, table.data()));
    EXPECT_EQ(table[9], 0);
    EXPECT_EQ(table[10], 76);
    EXPECT_EQ(table[25], 153);
    EXPECT_EQ(table[30], 255);

    // No pixels: no table.
    Counts none{};
    Table untouched;
    untouched.fill(9);
    EXPECT_FALSE(qx::buildEqualizeTable(none.data(), 0, untouched.data()));
    EXPECT_EQ(untouched[0], 9);
}

}  // namespace
