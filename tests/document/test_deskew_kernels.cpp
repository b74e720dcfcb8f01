// The skew search's pixel kernels against their plain forms and against the
// test support's own pixel reading: bright-pair counts, luminance product
// sums, and luminance rows of every depth.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document/skew_pair_bits.h"
#include "document/skew_pair_luma.h"
#include "document/skew_source.h"
#include "qxtest.h"
#include "reference/skew_pairs.h"

namespace {

const int64_t kAwkwardPairs[] = {0, 1, 7, 8, 9, 63, 64, 65, 71, 127, 128, 129, 500, 1003};

TEST(SkewPairKernels, BrightPairsEqualPlainFormAtAwkwardLengths) {
    std::mt19937 rng(7);
    const uint8_t *ones = Zo_GetBitCountTable();
    for (const int64_t pairs : kAwkwardPairs) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<uint8_t> a(pairs / 8 + 1), b(pairs / 8 + 1);
            // Sparse and dense rows both, so neither AND nor NOR is trivially zero.
            const uint32_t density = trial % 3;
            for (auto *row : {&a, &b})
                for (uint8_t &v : *row) v = static_cast<uint8_t>(density == 0 ? rng() & rng() : density == 1 ? rng() : rng() | rng());
            for (const bool oneBright : {true, false}) {
                EXPECT_EQ(qx::countBrightPairs(a.data(), b.data(), pairs, oneBright),
                          qx::countBrightPairsPlain(a.data(), b.data(), pairs, oneBright, ones))
                    << "pairs " << pairs << " one bright " << oneBright;
            }
        }
    }
}

TEST(SkewPairKernels, BrightPairsCountOnlyTheFirstPairsOfThePartialByte) {
    const uint8_t ones[2] = {0xFF, 0xFF}, zeros[2] = {0, 0};
    for (int64_t pairs = 0; pairs <= 16; ++pairs) {
        EXPECT_EQ(qx::countBrightPairs(ones, ones, pairs, true), static_cast<uint64_t>(pairs));
        EXPECT_EQ(qx::countBrightPairs(zeros, zeros, pairs, false), static_cast<uint64_t>(pairs));
        EXPECT_EQ(qx::countBrightPairs(ones, zeros, pairs, true), 0u);
        EXPECT_EQ(qx::countBrightPairs(ones, zeros, pairs, false), 0u);
    }
}

TEST(SkewPairKernels, LumaProductsEqualPlainFormAndStayExactPast32Bits) {
    std::mt19937 rng(11);
    std::vector<int64_t> lengths(std::begin(kAwkwardPairs), std::end(kAwkwardPairs));
    lengths.insert(lengths.end(), {65536 + 31, 140001});  // more than one exact block
    for (const int64_t pairs : lengths) {
        std::vector<uint8_t> a(pairs + 1), b(pairs + 1);
        for (auto &v : a) v = static_cast<uint8_t>(rng());
        for (auto &v : b) v = static_cast<uint8_t>(rng());
        EXPECT_EQ(qx::sumLumaProducts(a.data(), b.data(), pairs),
                  qx::sumLumaProductsPlain(a.data(), b.data(), pairs)) << pairs;
    }
    // 200000 white pairs: 13,005,000,000, well past 2^32, across several blocks.
    const std::vector<uint8_t> white(200000, 255);
    EXPECT_EQ(qx::sumLumaProducts(white.data(), white.data(), 200000), 200000ull * 65025ull);
}

uint8_t luminance(const qxtest::Rgb &c) {
    return static_cast<uint8_t>((2 * c.r + 5 * c.g + c.b + 4) >> 3);
}

struct DepthCase {
    int32_t bits;
    int32_t order;
    uint32_t colors;  // palette entries (fewer than 1 << bits leaves indices reading black)
};

TEST(SkewSource, LuminanceRowsOfEveryDepthMatchShownColours) {
    const DepthCase cases[] = {{2, 1, 4},  {2, 1, 3},   {3, 1, 8},  {4, 1, 16}, {4, 1, 11},
                               {5, 1, 32}, {6, 1, 64},  {7, 1, 99}, {8, 1, 256}, {8, 1, 200},
                               {16, 1, 0}, {16, 0, 0},  {24, 1, 0}, {24, 0, 0}, {32, 1, 0},
                               {32, 0, 0}};
    std::mt19937 rng(3);
    for (const DepthCase &c : cases) {
        std::vector<qxtest::Rgb> colors;
        for (uint32_t i = 0; i < c.colors; ++i)
            colors.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
        qxtest::Bitmap bitmap(37, 3, c.bits, c.order, qxtest::paletteEntries(colors));
        const uint32_t limit = c.bits <= 8 ? 1u << c.bits : 0;
        bitmap.fillWith([&](int32_t, int32_t) {
            return c.bits <= 8 ? rng() % limit : static_cast<uint32_t>(rng());
        });
        qx::SkewSource source;
        ASSERT_EQ(qx::prepareSkewSource(bitmap.desc(), source), RC_SUCCESS) << c.bits;
        std::vector<uint8_t> stored(bitmap.desc()->BytesPerLine + 8), luma(37);
        for (int32_t y = 0; y < 3; ++y) {
            Zo_ReadBitmapRow(bitmap.desc(), stored.data(), y, bitmap.desc()->BytesPerLine);
            qx::lumaRow(source, stored.data(), luma.data());
            for (int32_t x = 0; x < 37; ++x)
                ASSERT_EQ(luma[x], luminance(bitmap.color(x, y)))
                    << "bits " << c.bits << " order " << c.order << " x " << x;
        }
    }
}

TEST(SkewSource, EightBitGrayIsComparedAsStored) {
    qxtest::Bitmap gray(8, 2, 0);
    qxtest::Bitmap shortRamp(8, 2, 8, 1, qxtest::grayRampEntries(7));  // 128 entries
    qx::SkewSource a, b;
    ASSERT_EQ(qx::prepareSkewSource(gray.desc(), a), RC_SUCCESS);
    ASSERT_EQ(qx::prepareSkewSource(shortRamp.desc(), b), RC_SUCCESS);
    EXPECT_TRUE(a.storedIsLuma);
    EXPECT_FALSE(b.storedIsLuma);
}

TEST(SkewSource, BrightBitValueAndPaletteFailures) {
    struct Case {
        std::vector<qxtest::Rgb> colors;
        bool oneIsBright;
    } cases[] = {{{{255, 255, 255}, {0, 0, 0}}, false},
                 {{{0, 0, 0}, {255, 255, 255}}, true},
                 {{{90, 90, 90}, {90, 90, 90}}, true},    // equal: 1 is bright
                 {{{0, 0, 40}, {10, 0, 0}}, false},       // luminance 5 against 3
                 {{{200, 200, 200}}, false}};             // entry 1 missing reads black
    for (const Case &c : cases) {
        qxtest::Bitmap bitmap(16, 2, 1, 1, qxtest::paletteEntries(c.colors));
        qx::SkewSource source;
        ASSERT_EQ(qx::prepareSkewSource(bitmap.desc(), source), RC_SUCCESS);
        EXPECT_EQ(source.oneIsBright, c.oneIsBright);
    }
    qxtest::Bitmap noPalette(16, 2, 4);
    qx::SkewSource source;
    EXPECT_EQ(qx::prepareSkewSource(noPalette.desc(), source), RC_BAD_BITMAP);
    qxtest::Bitmap shortPalette(16, 2, 4, 1, qxtest::grayRampEntries(4));
    shortPalette.desc()->ColorCount = 20;  // more than the palette holds
    EXPECT_EQ(qx::prepareSkewSource(shortPalette.desc(), source), RC_BAD_BITMAP);
    shortPalette.desc()->ColorCount = 16;
}

}  // namespace
