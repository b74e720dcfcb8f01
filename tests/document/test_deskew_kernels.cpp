// The skew search's pixel kernels against their plain forms and against the
// test support's own pixel reading, under every instruction set: bright-pair
// counts and luminance product sums (one partner, many, two rows), and
// luminance rows of every depth.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "document/skew_pair_bits.h"
#include "document/skew_pair_luma.h"
#include "document/skew_angles.h"
#include "document/skew_source.h"
#include "qx_each_isa.h"
#include "qxtest.h"
#include "reference/skew_pairs.h"

namespace {

// Runs the skew search's fast pixel kernels and their plain forms over the same rows and expects
// equal counts and sums, then checks how stored pixels become luminance. The kernel tests repeat
// their body under each instruction set, and those with random rows seed the generator inside that
// body, so each set sees the same pixels. TightRows owns the rows of the many-partner tests. The
// SkewSource tests first let prepareSkewSource fill in a source from a bitmap, then read its flags
// or pass it on to lumaRow.
const int64_t kAwkwardPairs[] = {0, 1, 7, 8, 9, 63, 64, 65, 71, 127, 128, 129, 500, 1003};

// The lengths lie on and beside multiples of 8, 64 and 128, so the tail after the last whole byte
// varies: 71 pairs leave 7 bits in byte 8, and 1003 pairs leave 3 bits in byte 125.
TEST(SkewPairKernels, BrightPairsEqualPlainFormAtAwkwardLengths) {
    const uint8_t *ones = Zo_GetBitCountTable();
    qxtest::forEachIsa([&] {
        std::mt19937 rng(7);
        for (const int64_t pairs : kAwkwardPairs) {
            for (int trial = 0; trial < 20; ++trial) {
                // One byte beyond the whole ones makes room for the partial byte and keeps the
                // vectors from being empty at 0 pairs. Bits after the last pair are random too, so
                // counting them by mistake would show up as a difference.
                std::vector<uint8_t> a(pairs / 8 + 1), b(pairs / 8 + 1);
                // Sparse and dense rows both, so neither AND nor NOR is trivially zero.
                const uint32_t density = trial % 3;
                // A bit is set with a chance of 1/4, 1/2 or 3/4 at density 0, 1 and 2. Two sparse
                // rows share a zero in 9 of 16 places but a one in only 1 of 16, and dense rows
                // turn that round.
                for (auto *row : {&a, &b})
                    for (uint8_t &v : *row) v = static_cast<uint8_t>(density == 0 ? rng() & rng() : density == 1 ? rng() : rng() | rng());
                for (const bool oneBright : {true, false}) {
                    EXPECT_EQ(qx::countBrightPairs(a.data(), b.data(), pairs, oneBright),
                              qx::countBrightPairsPlain(a.data(), b.data(), pairs, oneBright, ones))
                        << "pairs " << pairs << " one bright " << oneBright;
                }
            }
        }
    });
}

TEST(SkewPairKernels, BrightPairsCountOnlyTheFirstPairsOfThePartialByte) {
    // Uniform rows make the right answer the pair count itself. At 3 pairs, a kernel that forgot
    // to mask the partial byte would return 8. The zero rows repeat this for the inverted
    // polarity, where unused zero bits would pass for bright pixels.
    const uint8_t ones[2] = {0xFF, 0xFF}, zeros[2] = {0, 0};
    qxtest::forEachIsa([&] {
        for (int64_t pairs = 0; pairs <= 16; ++pairs) {
            EXPECT_EQ(qx::countBrightPairs(ones, ones, pairs, true), static_cast<uint64_t>(pairs));
            EXPECT_EQ(qx::countBrightPairs(zeros, zeros, pairs, false), static_cast<uint64_t>(pairs));
            // Both pixels of a pair must be bright, so unlike pixels add nothing in either
            // polarity.
            EXPECT_EQ(qx::countBrightPairs(ones, zeros, pairs, true), 0u);
            EXPECT_EQ(qx::countBrightPairs(ones, zeros, pairs, false), 0u);
        }
    });
}

TEST(SkewPairKernels, LumaProductsEqualPlainFormAndStayExactPast32Bits) {
    std::vector<int64_t> lengths(std::begin(kAwkwardPairs), std::end(kAwkwardPairs));
    // Counted in steps of 32, these lengths leave a tail of 31 and of 1 pairs after the last full
    // step.
    lengths.insert(lengths.end(), {65536 + 31, 140001});  // more than one exact block
    qxtest::forEachIsa([&] {
        std::mt19937 rng(11);
        for (const int64_t pairs : lengths) {
            std::vector<uint8_t> a(pairs + 1), b(pairs + 1);
            for (auto &v : a) v = static_cast<uint8_t>(rng());
            for (auto &v : b) v = static_cast<uint8_t>(rng());
            EXPECT_EQ(qx::sumLumaProducts(a.data(), b.data(), pairs),
                      qx::sumLumaProductsPlain(a.data(), b.data(), pairs)) << pairs;
        }
        // 200000 white pairs: 13,005,000,000, well past 2^32, across several blocks.
        const std::vector<uint8_t> white(200000, 255);
        // A white pair adds 255 * 255 = 65025, so a 32-bit total could hold 66051 of them and
        // would wrap at the next one.
        EXPECT_EQ(qx::sumLumaProducts(white.data(), white.data(), 200000), 200000ull * 65025ull);
    });
}

// Rows that end exactly where their storage ends (so that a read past the
// last byte a kernel may touch is a fault under AddressSanitizer), each
// starting `offset` bytes into its block so that no load is aligned.
struct TightRows {
    // Owns the bytes that the pointers in rows lead to. A copy of a TightRows would still point
    // into the blocks of the object it was copied from, so pass it by reference.
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<const uint8_t *> rows;

    // Block k gets k % 5 + 1 lead bytes followed by exactly the row's bytes: k = 7 has 3 lead
    // bytes. With no row bytes at all, the row pointer is one past the end of its block and must
    // not be read.
    TightRows(int count, size_t bytes, std::mt19937 &rng, uint32_t (*pick)(std::mt19937 &)) {
        for (int k = 0; k < count; ++k) {
            const size_t offset = static_cast<size_t>(k % 5) + 1;
            blocks.emplace_back(offset + bytes);
            for (uint8_t &v : blocks.back()) v = static_cast<uint8_t>(pick(rng));
        }
        // The lead here has to equal the offset used above. A smaller one would leave spare bytes
        // behind the row, and a read past its end would go unnoticed.
        for (int k = 0; k < count; ++k) rows.push_back(blocks[static_cast<size_t>(k)].data() + k % 5 + 1);
    }
};

// Mostly whole runs of ones or zeros (byte counts near their limits), some
// random bytes.
uint32_t runsOfBits(std::mt19937 &rng) { return rng() % 8 ? (rng() % 2 ? 0xFF : 0x00) : rng(); }
// Two values in three fall in 248..255, which brings products close to 65025 and puts pressure on
// the kernels' running sums. The others are full generator words, cut to a byte by the caller.
uint32_t brightLuma(std::mt19937 &rng) { return rng() % 3 ? 255 - rng() % 8 : rng(); }

// Every group size of the vector forms (up to 8 partners a group, and the
// rest) and lengths around their steps (256 and 512 pairs, the widening
// every 31 steps, the masked last step, the partial last byte).
TEST(SkewPairKernels, ManyPartnerBrightCountsEqualPlainFormUnderEverySet) {
    const int64_t lengths[] = {0,   1,   7,   8,    9,    255,  256,      257,          504, 511,
                               512, 513, 520, 1023, 1024, 2352, 31 * 256, 32 * 256 + 77, 70 * 256 + 3};
    // Taken in eights, 7, 9 and 15 partners leave a remainder of 7, 1 and 7, while 8 and 16 leave
    // none.
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, qx::kSkewSlopes};
    const uint8_t *ones = Zo_GetBitCountTable();
    qxtest::forEachIsa([&] {
        std::mt19937 rng(9);
        for (const int64_t pairs : lengths) {
            // Rounded up to whole bytes with nothing to spare: 257 pairs take 33 bytes, of which
            // the last holds a single pair.
            const size_t bytes = static_cast<size_t>((pairs + 7) / 8);
            const TightRows row(1, bytes, rng, runsOfBits), partners(qx::kSkewSlopes, bytes, rng, runsOfBits);
            for (const bool oneBright : {true, false}) {
                for (const int count : counts) {
                    // The fill does two jobs. The slot at index count must keep it, which shows
                    // that no extra result is written, and a kernel that added to its output
                    // instead of setting it would turn a count of 5 into 4.
                    std::array<uint64_t, qx::kSkewSlopes + 1> got;  // one past: untouched
                    got.fill(~0ull);
                    qx::countBrightPairsMany(row.rows[0], partners.rows.data(), count, pairs, oneBright,
                                             got.data());
                    for (int k = 0; k < count; ++k)
                        ASSERT_EQ(got[k], qx::countBrightPairsPlain(row.rows[0], partners.rows[k], pairs,
                                                                    oneBright, ones))
                            << "pairs " << pairs << " count " << count << " k " << k << " one bright "
                            << oneBright;
                    ASSERT_EQ(got[count], ~0ull) << "pairs " << pairs << " count " << count;
                }
            }
        }
    });
}

TEST(SkewPairKernels, ManyPartnerAndTwoRowProductSumsEqualPlainFormUnderEverySet) {
    const int64_t lengths[] = {0, 1, 31, 32, 33, 63, 64, 65, 95, 2352, 65536 + 37};
    // One less than kSkewSlopes is the number of partner rows that two neighbouring compared rows
    // have in common.
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, qx::kSkewSlopes - 1, qx::kSkewSlopes};
    qxtest::forEachIsa([&] {
        std::mt19937 rng(5);
        for (const int64_t pairs : lengths) {
            const size_t bytes = static_cast<size_t>(pairs);
            const TightRows rows(2, bytes, rng, brightLuma), partners(qx::kSkewSlopes, bytes, rng, brightLuma);
            const uint8_t *rowA = rows.rows[0], *rowB = rows.rows[1];
            for (const int count : counts) {
                std::array<uint64_t, qx::kSkewSlopes + 1> many, sumsA, sumsB;  // one past: untouched
                many.fill(~0ull);
                sumsA.fill(~0ull);
                sumsB.fill(~0ull);
                qx::sumLumaProductsMany(rowA, partners.rows.data(), count, pairs, many.data());
                // Gets the same rowA and partners as the call before, so sumsA must repeat those
                // sums while rowB's products stay apart in sumsB.
                qx::sumLumaProductsTwoRows(rowA, rowB, partners.rows.data(), count, pairs, sumsA.data(),
                                           sumsB.data());
                for (int k = 0; k < count; ++k) {
                    const uint64_t wantA = qx::sumLumaProductsPlain(rowA, partners.rows[k], pairs);
                    ASSERT_EQ(many[k], wantA) << "pairs " << pairs << " count " << count << " k " << k;
                    ASSERT_EQ(sumsA[k], wantA) << "pairs " << pairs << " count " << count << " k " << k;
                    ASSERT_EQ(sumsB[k], qx::sumLumaProductsPlain(rowB, partners.rows[k], pairs))
                        << "pairs " << pairs << " count " << count << " k " << k;
                }
                ASSERT_EQ(many[count], ~0ull);
                ASSERT_EQ(sumsA[count], ~0ull);
                ASSERT_EQ(sumsB[count], ~0ull);
            }
        }
    });
}

// The weights 2, 5 and 1 add up to 8, and the 4 rounds to nearest. White gives (2040 + 4) >> 3 =
// 255, so the result fits a byte without clamping.
uint8_t luminance(const qxtest::Rgb &c) {
    return static_cast<uint8_t>((2 * c.r + 5 * c.g + c.b + 4) >> 3);
}

struct DepthCase {
    int32_t bits;
    int32_t order;
    uint32_t colors;  // palette entries (fewer than 1 << bits leaves indices reading black)
};

TEST(SkewSource, LuminanceRowsOfEveryDepthMatchShownColours) {
    // Palettes of 3, 11, 99 and 200 colours are shorter than their depth allows, which brings in
    // indices without an entry. The deeper formats have no palette and are tried in both byte
    // orders.
    const DepthCase cases[] = {{2, 1, 4},  {2, 1, 3},   {3, 1, 8},  {4, 1, 16}, {4, 1, 11},
                               {5, 1, 32}, {6, 1, 64},  {7, 1, 99}, {8, 1, 256}, {8, 1, 200},
                               {16, 1, 0}, {16, 0, 0},  {24, 1, 0}, {24, 0, 0}, {32, 1, 0},
                               {32, 0, 0}};
    std::mt19937 rng(3);
    for (const DepthCase &c : cases) {
        std::vector<qxtest::Rgb> colors;
        for (uint32_t i = 0; i < c.colors; ++i)
            colors.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
        // An odd width of 37 makes rows of 2 and 4 bits per pixel end inside a byte.
        qxtest::Bitmap bitmap(37, 3, c.bits, c.order, qxtest::paletteEntries(colors));
        const uint32_t limit = c.bits <= 8 ? 1u << c.bits : 0;
        bitmap.fillWith([&](int32_t, int32_t) {
            // Indices cover the whole range of the depth, not just the palette: with 200 colours
            // at 8 bits, 200 to 255 occur as well and must read as black.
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
    // Only a stored byte that already is the luminance may skip the conversion. A palette of 128
    // entries leaves indices 128 to 255 without a colour, so there the table is still needed.
    EXPECT_TRUE(a.storedIsLuma);
    EXPECT_FALSE(b.storedIsLuma);
}

TEST(SkewSource, BrightBitValueAndPaletteFailures) {
    struct Case {
        std::vector<qxtest::Rgb> colors;
        // Expected flag: true when entry 1 is at least as bright as entry 0 by rounded luminance,
        // so a tie counts as true.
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
    // A 4-bit bitmap without a palette has no colours to take luminance from and is refused.
    qxtest::Bitmap noPalette(16, 2, 4);
    qx::SkewSource source;
    EXPECT_EQ(qx::prepareSkewSource(noPalette.desc(), source), RC_BAD_BITMAP);
    qxtest::Bitmap shortPalette(16, 2, 4, 1, qxtest::grayRampEntries(4));
    // The palette holds 16 entries, so a declared count of 20 would lead to reads past its end;
    // the mismatch has to be reported instead.
    shortPalette.desc()->ColorCount = 20;  // more than the palette holds
    EXPECT_EQ(qx::prepareSkewSource(shortPalette.desc(), source), RC_BAD_BITMAP);
    // Puts the true count back before the bitmap is destroyed.
    shortPalette.desc()->ColorCount = 16;
}

}  // namespace
