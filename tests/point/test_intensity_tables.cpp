// The telling entries of each intensity table: the asymmetric rounding of
// brightness, the clamps of contrast, posterize steps at 2, 4, 256, 257 and
// 2^32 - 1 levels, the band edges and gamma at 200, 50, 100 and 1.
#include <gtest/gtest.h>

#include <vector>

#include "point/intensity_tables.h"

namespace {

struct Entry {
    int index;
    int value;
};

// The parameter is 64 bits wide so that negative changes and unsigned values up to 0xFFFFFFFF both
// print as they were given.
void expectEntries(const uint8_t *table, const std::vector<Entry> &entries, const char *what,
                   int64_t parameter) {
    for (const Entry &e : entries)
        EXPECT_EQ(table[e.index], e.value) << what << " " << parameter << ", entry " << e.index;
}

// The values fit an offset of (change * 255 + 500) / 1000, cut toward zero. That gives 128 for 500
// but -127 for -500, and 1 for 2 but 0 for -2. It also explains why -5 still does nothing and -6
// is the first step down, and why -1000 is -254 and leaves entry 255 at 1.
TEST(PointIntensityTables, IntensityRoundsAsymmetrically) {
    const struct {
        int32_t change;
        std::vector<Entry> entries;
    } cases[] = {
        {500, {{0, 128}, {127, 255}, {200, 255}}},
        {-500, {{0, 0}, {127, 0}, {128, 1}, {200, 73}, {255, 128}}},
        {2, {{0, 1}, {254, 255}, {255, 255}}},
        {-2, {{0, 0}, {5, 5}, {255, 255}}},
        {-5, {{5, 5}}},
        {-6, {{0, 0}, {5, 4}, {255, 254}}},
        {1000, {{0, 255}}},
        {-1000, {{254, 0}, {255, 1}}},
        {0, {{0, 0}, {77, 77}, {255, 255}}},
    };
    for (const auto &c : cases) {
        uint8_t table[256];
        qx::buildIntensityTable(c.change, table);
        expectEntries(table, c.entries, "intensity", c.change);
    }
}

TEST(PointIntensityTables, ContrastPushesAndPullsBothHalves) {
    uint8_t table[256];
    // Here k = 64: entries below 128 lose it and stop at 0, the others gain it and stop at 255.
    qx::buildContrastTable(500, table);
    expectEntries(table, {{0, 0}, {64, 0}, {100, 36}, {127, 63}, {128, 192}, {191, 255}, {200, 255}},
                  "contrast", 500);
    qx::buildContrastTable(1000, table);  // k = 128: a threshold
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i < 128 ? 0 : 255) << i;
    qx::buildContrastTable(-1000, table);  // k = -127: all 128 but 0
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i == 0 ? 127 : 128) << i;
    // A negative k pulls both halves to 128 without crossing it: 64 + 63 = 127, 65 + 63 = 128, 127
    // stops at 128, and 192 - 63 = 129.
    qx::buildContrastTable(-500, table);  // k = -63
    expectEntries(table, {{0, 63}, {64, 127}, {65, 128}, {127, 128}, {128, 128}, {191, 128},
                          {192, 129}, {255, 192}},
                  "contrast", -500);
}

// The values fit level = (i * (levels - 1) + 128) / 255 in whole numbers. With 2 levels, 126 gives
// 254 / 255 = 0 and 127 gives 255 / 255 = 1, so the switch is at 127 and not at 128.
TEST(PointIntensityTables, PosterizeLevels) {
    uint8_t table[256];
    qx::buildPosterizeTable(2, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i < 127 ? 0 : 255) << i;
    qx::buildPosterizeTable(4, table);
    for (int i = 0; i < 256; ++i) {
        const int want = i <= 42 ? 0 : i <= 127 ? 85 : i <= 212 ? 170 : 255;
        ASSERT_EQ(table[i], want) << i;
    }
    for (uint32_t levels : {256u, 0xFFFFFFFFu}) {
        qx::buildPosterizeTable(levels, table);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << levels << " levels, entry " << i;
    }
    // One level more than there are byte values is not the identity: 127 falls on level 128 of
    // 256, which is 127.5 and rounds to 128.
    qx::buildPosterizeTable(257, table);
    expectEntries(table, {{0, 0}, {126, 126}, {127, 128}, {128, 128}, {255, 255}}, "posterize", 257);
}

TEST(PointIntensityTables, InvertAndBand) {
    uint8_t table[256];
    qx::buildInvertTable(table);
    expectEntries(table, {{0, 255}, {100, 155}, {255, 0}}, "invert", 0);
    qx::buildBandTable(100, 150, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i >= 100 && i <= 150 ? 255 : 0) << i;
    qx::buildBandTable(7, 7, table);
    expectEntries(table, {{6, 0}, {7, 255}, {8, 0}}, "band", 7);
    // A low edge above the high edge is an empty band, not a swapped one.
    qx::buildBandTable(151, 150, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 0) << i;
}

// The curve is 255 * (i / 255) ^ (100 / gamma), rounded. At 200 entry 64 is 127.75, so 128; at 50
// entry 192 is 144.56, so 145. Close cases such as entry 28 at 200, which is 84.4985, need the
// precision of double. With the largest gamma the exponent is almost 0: entry 1 jumps to 255 while
// 0 stays 0.
TEST(PointIntensityTables, GammaInDoublePrecision) {
    const struct {
        uint32_t gamma;
        std::vector<Entry> entries;
    } cases[] = {
        {200, {{0, 0}, {1, 16}, {64, 128}, {128, 181}, {192, 221}, {255, 255}, {10, 50}, {28, 84}}},
        {50, {{0, 0}, {64, 16}, {128, 64}, {192, 145}, {255, 255}, {30, 4}, {34, 5}}},
        {1, {{0, 0}, {254, 172}, {255, 255}, {247, 11}}},
        // Entries whose scaled value lies just above or below a half.
        {150, {{65, 103}, {87, 125}, {5, 19}}},
        {1000, {{17, 195}, {1, 147}, {10, 184}}},
        {0xFFFFFFFFu, {{0, 0}, {1, 255}}},
    };
    for (const auto &c : cases) {
        uint8_t table[256];
        qx::buildGammaTable(c.gamma, table);
        expectEntries(table, c.entries, "gamma", c.gamma);
    }
    uint8_t table[256];
    qx::buildGammaTable(100, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << i;
}

}  // namespace
