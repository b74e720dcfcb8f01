// The one-pass skew search against a pass per slope written plainly (rows
// read as a whole, plain pair kernels), on random pixels of every depth and
// awkward sizes (odd and even compared row counts); the many-partner
// counts and product sums, one row or two; the progress of 47 steps per
// compared row, with refusals at any report.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "deskew_pages.h"
#include "document/skew_angles.h"
#include "document/skew_measure.h"
#include "document/skew_pair_bits.h"
#include "document/skew_pair_luma.h"
#include "document/skew_source.h"
#include "qx_each_isa.h"
#include "qxtest.h"
#include "reference/skew_pairs.h"

namespace {

// Checks the one-pass skew search against a slow reference that gives each slope a pass of its
// own. referenceScores converts the rows first and then adds up plain kernel results per slope;
// referenceAngle picks the winner and turns it into the angle expected from MeasureSkew. Other
// tests give the many-partner and two-row kernels unaligned rows, and expectedReports predicts the
// progress calls, which refusals then cut short. kUnset goes into the angle before each
// measurement, so a call that leaves the angle alone can be told from one that writes it.
constexpr int32_t kUnset = 123456;

// A pass per slope over rows converted up front, with the plain kernels:
// the score of each slope.
std::array<uint64_t, qx::kSkewSlopes> referenceScores(qxtest::Bitmap &bitmap) {
    BitmapDescriptor *d = bitmap.desc();
    qx::SkewSource source;
    EXPECT_EQ(qx::prepareSkewSource(d, source), RC_SUCCESS);
    // Number of set bits for each byte value, as the plain count looks it up. Building it here
    // keeps the reference independent of the library's own table.
    uint8_t ones[256];
    for (int v = 0; v < 256; ++v) ones[v] = static_cast<uint8_t>(__builtin_popcount(v));
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> stored(static_cast<size_t>(d->BytesPerLine) + 8);
    for (int32_t y = 0; y < d->Height; ++y) {
        Zo_ReadBitmapRow(d, stored.data(), y, static_cast<uint32_t>(d->BytesPerLine));
        if (d->BitsPerPixel == 1) {
            // 1-bit rows stay packed, eight pixels to a byte, because the plain count works on
            // bits. Other depths are turned into one luminance byte per pixel.
            rows.emplace_back(stored.begin(), stored.end());
        } else {
            rows.emplace_back(static_cast<size_t>(d->Width));
            qx::lumaRow(source, stored.data(), rows.back().data());
        }
    }
    // Pixel x of a row is compared with pixel x + kSkewReach of its partner row, so the last
    // kSkewReach pixels start no pair. On a narrow bitmap this is zero or negative; the row loop
    // then does not run and the scores stay 0.
    const int64_t pairs = static_cast<int64_t>(d->Width) - qx::kSkewReach;
    std::array<uint64_t, qx::kSkewSlopes> scores{};
    for (int32_t slope = -qx::kSkewMaxSlope; slope <= qx::kSkewMaxSlope; ++slope) {
        // Slopes run from -kSkewMaxSlope to kSkewMaxSlope and are stored from index 0, so slope 0
        // sits in the middle.
        uint64_t &score = scores[static_cast<size_t>(slope + qx::kSkewMaxSlope)];
        // Rows closer than kSkewMaxSlope to the top or bottom are left out, which keeps l + slope
        // inside the image for every slope. With a maximum slope of 23, a height of 47 leaves row
        // 23 alone, with partners 0 to 46.
        for (int32_t l = qx::kSkewMaxSlope; l <= d->Height - 1 - qx::kSkewMaxSlope && pairs > 0; ++l) {
            const uint8_t *row = rows[static_cast<size_t>(l)].data();
            const uint8_t *partner = rows[static_cast<size_t>(l + slope)].data();
            // The byte step kSkewReach / 8 is exact only while the reach is a multiple of 8.
            // Product sums are divided row by row and lose their remainder each time: two rows of
            // 100000 score 1 + 1 = 2, whereas dividing their total would give 3. The search must
            // round at the same point to match.
            score += d->BitsPerPixel == 1
                         ? qx::countBrightPairsPlain(row, partner + qx::kSkewReach / 8, pairs,
                                                     source.oneIsBright, ones)
                         : qx::sumLumaProductsPlain(row, partner + qx::kSkewReach, pairs) / 65025u;
        }
    }
    return scores;
}

int32_t referenceAngle(qxtest::Bitmap &bitmap) {
    const std::array<uint64_t, qx::kSkewSlopes> scores = referenceScores(bitmap);
    uint64_t bestScore = 0;
    int32_t bestSlope = 0;
    for (int32_t s = 0; s < qx::kSkewSlopes; ++s) {
        // The strict comparison keeps the first of equal scores, the most negative slope. If every
        // score is 0, nothing beats the start value and the slope stays 0.
        if (scores[static_cast<size_t>(s)] > bestScore) {
            bestScore = scores[static_cast<size_t>(s)];
            bestSlope = s - qx::kSkewMaxSlope;
        }
    }
    // The slope was measured in stored rows, so the row direction is needed to turn it into an
    // angle of the picture.
    return qx::skewAngleForSlope(bestSlope, bitmap.desc()->RowDirection);
}

TEST(SkewOnePass, AnglesEqualAPassPerSlopeOnRandomPixels) {
    struct Case {
        int32_t bits;
        std::vector<uint8_t> palette;
    };
    // The two 1-bit palettes swap which bit value is bright, so both polarities of the count are
    // covered.
    const Case cases[] = {{1, deskew_test::whiteBlack()}, {1, deskew_test::blackWhite()},
                          {4, qxtest::grayRampEntries(4)}, {0, {}},
                          {8, qxtest::grayRampEntries(7)}, {16, {}}, {24, {}}, {32, {}}};
    // With 23 rows lost at either end, these heights leave 1, 50, 14, 25 and 2 compared rows, so a
    // search that takes rows in pairs also meets a single last row.
    const struct { int32_t width, height; } sizes[] = {{211, 47}, {333, 96}, {129, 60}, {520, 71}, {300, 48}};
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        for (const auto &size : sizes) {
            for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
                qxtest::Bitmap bitmap(size.width, size.height, c.bits, ZO_ORDER_BGR, c.palette, direction);
                bitmap.fillRandom(rng);
                int32_t angle = kUnset;
                ASSERT_EQ(qx::MeasureSkew(bitmap.desc(), &angle, 0, 100), RC_SUCCESS);
                EXPECT_EQ(angle, referenceAngle(bitmap))
                    << "bits " << c.bits << " " << size.width << "x" << size.height << " dir " << direction;
            }
        }
    }
    // Sloped lines give every slope its turn as the winner.
    for (int32_t fall = -23; fall <= 23; fall += 4) {
        // The falls go from -23 in steps of 4 up to 21, on 8-bit gray pages.
        qxtest::Bitmap bitmap(300, 90, 0);
        deskew_test::storePage(bitmap, deskew_test::slopedLinesPage(300, 90, fall));
        int32_t angle = kUnset;
        ASSERT_EQ(qx::MeasureSkew(bitmap.desc(), &angle, 0, 100), RC_SUCCESS);
        EXPECT_EQ(angle, referenceAngle(bitmap)) << fall;
    }
}

// 1-bit pages of sparse dark strokes with blank rows, blank bands at the
// sides and dark pixels on the last compared pixel: every slope's score as
// the plain pass gives it, in both polarities and with every vector form.
TEST(SkewOnePass, OneBitScoresEqualAPassPerSlopeOnSparsePages) {
    const struct { int32_t width, height, left, right; } sizes[] = {
        {129, 50, 0, 0}, {200, 61, 3, 40}, {385, 72, 70, 9}, {700, 55, 130, 300}, {1030, 49, 0, 513}};
    // Seeded outside the loop over instruction sets, so each set gets different pages. The
    // reference is therefore worked out anew for every bitmap.
    std::mt19937 rng(21);
    qxtest::forEachIsa([&] {
        for (const auto &size : sizes) {
            for (const bool oneBright : {false, true}) {
                qxtest::Bitmap bitmap(size.width, size.height, 1, ZO_ORDER_BGR,
                                      oneBright ? deskew_test::blackWhite() : deskew_test::whiteBlack());
                // The stored value that shows as black under the chosen palette.
                const uint32_t dark = oneBright ? 0 : 1;
                const int32_t pairs = size.width - qx::kSkewReach;
                bitmap.fillWith([&](int32_t x, int32_t y) {
                    // Of every seven rows the first three are blank, which gives the search rows
                    // and partners without any ink.
                    const bool blankRow = y % 7 < 3;
                    const bool side = x < size.left || x >= size.width - size.right;
                    // The last pixel that starts a pair and the last pixel that ends one. An error
                    // in masking the final bits would change the count here.
                    const bool lastPair = x == pairs - 1 || x == size.width - 1;
                    // The side bands win over the forced end pixels, so the last column carries
                    // ink only on the 129-wide page, which has no bands. Elsewhere about one pixel
                    // in nine is dark.
                    const bool ink = !blankRow && !side && (lastPair || rng() % 9 == 0);
                    return ink ? dark : 1 - dark;
                });
                qx::SkewScores scores;
                ASSERT_EQ(qx::scoreSkewSlopes(bitmap.desc(), scores, 0, 100), RC_SUCCESS);
                // Comparing the scores of all slopes finds errors too small to change the winning
                // angle.
                EXPECT_EQ(scores.scores, referenceScores(bitmap))
                    << size.width << "x" << size.height << " one bright " << oneBright;
            }
        }
    });
}

TEST(SkewOnePass, ManyPartnerSumsEqualPlainForm) {
    std::mt19937 rng(5);
    const int64_t lengths[] = {0, 1, 31, 32, 33, 95, 2352, 65536 + 37};
    // 70000 bytes hold the longest run of 65573 pairs together with the few bytes by which the
    // start is shifted.
    std::vector<uint8_t> row(70000);
    std::vector<std::vector<uint8_t>> partners(qx::kSkewSlopes, std::vector<uint8_t>(70000));
    for (uint8_t &v : row) v = static_cast<uint8_t>(rng() % 3 ? 255 - rng() % 8 : rng());
    for (auto &p : partners)
        for (uint8_t &v : p) v = static_cast<uint8_t>(rng() % 3 ? 255 - rng() % 8 : rng());
    // Each partner starts 0 to 4 bytes into its buffer, so the rows of one group differ in
    // alignment.
    std::array<const uint8_t *, qx::kSkewSlopes> pointers;
    for (int k = 0; k < qx::kSkewSlopes; ++k) pointers[k] = partners[k].data() + k % 5;  // unaligned
    for (const int64_t pairs : lengths) {
        // The small counts exercise the leftover partners of a group, and 47 is the full set of
        // slopes.
        for (const int count : {1, 2, 3, 4, 5, 7, 47}) {
            std::array<uint64_t, qx::kSkewSlopes + 1> sums;  // one past: untouched
            sums.fill(~0ull);
            qx::sumLumaProductsMany(row.data() + 3, pointers.data(), count, pairs, sums.data());
            for (int k = 0; k < count; ++k)
                ASSERT_EQ(sums[k], qx::sumLumaProductsPlain(row.data() + 3, pointers[k], pairs))
                    << "pairs " << pairs << " count " << count << " k " << k;
            EXPECT_EQ(sums[count], ~0ull);
        }
    }
}

TEST(SkewOnePass, ManyPartnerBrightCountsEqualPlainForm) {
    std::mt19937 rng(9);
    uint8_t ones[256];
    for (int v = 0; v < 256; ++v) ones[v] = static_cast<uint8_t>(__builtin_popcount(v));
    // Around the 256-pair step, its 31-step widening and the byte and bit tails.
    const int64_t lengths[] = {0, 1, 7, 64, 255, 256, 257, 2352, 31 * 256, 32 * 256 + 77, 70 * 256 + 3};
    // 2256 bytes. The longest length, 17923 pairs, needs 2241 of them, and the start is shifted by
    // at most 2 more.
    const size_t bytes = 70 * 32 + 16;
    std::vector<uint8_t> row(bytes);
    std::vector<std::vector<uint8_t>> partners(qx::kSkewSlopes, std::vector<uint8_t>(bytes));
    // Dense bits (or dense zeros) so byte sums come near their limit.
    for (uint8_t &v : row) v = static_cast<uint8_t>(rng() % 8 ? 0xFF : rng());
    // Whole bytes of ones and of zeros are equally frequent, so against a row that is mostly ones
    // a partner byte tends to add either all 8 pairs or none.
    for (auto &p : partners)
        for (uint8_t &v : p) v = static_cast<uint8_t>(rng() % 8 ? (rng() % 2 ? 0xFF : 0x00) : rng());
    std::array<const uint8_t *, qx::kSkewSlopes> pointers;
    for (int k = 0; k < qx::kSkewSlopes; ++k) pointers[k] = partners[k].data() + k % 3;  // unaligned
    for (const bool oneBright : {true, false}) {
        for (const int64_t pairs : lengths) {
            for (const int count : {1, 2, 3, 4, 6, 47}) {
                std::array<uint64_t, qx::kSkewSlopes + 1> counts;  // one past: untouched
                counts.fill(~0ull);
                qx::countBrightPairsMany(row.data() + 1, pointers.data(), count, pairs, oneBright,
                                         counts.data());
                for (int k = 0; k < count; ++k)
                    ASSERT_EQ(counts[k], qx::countBrightPairsPlain(row.data() + 1, pointers[k], pairs,
                                                                   oneBright, ones))
                        << "pairs " << pairs << " count " << count << " k " << k << " " << oneBright;
                EXPECT_EQ(counts[count], ~0ull);
            }
        }
    }
}

TEST(SkewOnePass, TwoRowProductSumsEqualPlainForm) {
    std::mt19937 rng(6);
    const int64_t lengths[] = {0, 1, 31, 32, 33, 95, 2352, 65536 + 37};
    std::vector<uint8_t> rowA(70000), rowB(70000);
    std::vector<std::vector<uint8_t>> partners(qx::kSkewSlopes, std::vector<uint8_t>(70000));
    for (uint8_t &v : rowA) v = static_cast<uint8_t>(rng() % 3 ? 255 - rng() % 8 : rng());
    // Plain random bytes, unlike the bright rowA, so that sums swapped between the two rows would
    // not match.
    for (uint8_t &v : rowB) v = static_cast<uint8_t>(rng());
    for (auto &p : partners)
        for (uint8_t &v : p) v = static_cast<uint8_t>(rng() % 3 ? 255 - rng() % 8 : rng());
    std::array<const uint8_t *, qx::kSkewSlopes> pointers;
    for (int k = 0; k < qx::kSkewSlopes; ++k) pointers[k] = partners[k].data() + k % 5;  // unaligned
    for (const int64_t pairs : lengths) {
        // 46 is the shared set for two neighbouring rows: row l reaches partners l - 23 to l + 23
        // and row l + 1 reaches l - 22 to l + 24, which overlap in l - 22 to l + 23.
        for (const int count : {1, 2, 3, 4, 5, 7, 46}) {
            std::array<uint64_t, qx::kSkewSlopes + 1> sumsA, sumsB;  // one past: untouched
            sumsA.fill(~0ull);
            sumsB.fill(~0ull);
            // The two rows start at different offsets, so they are not aligned with each other
            // either.
            qx::sumLumaProductsTwoRows(rowA.data() + 1, rowB.data() + 2, pointers.data(), count, pairs,
                                       sumsA.data(), sumsB.data());
            for (int k = 0; k < count; ++k) {
                ASSERT_EQ(sumsA[k], qx::sumLumaProductsPlain(rowA.data() + 1, pointers[k], pairs))
                    << "pairs " << pairs << " count " << count << " k " << k;
                ASSERT_EQ(sumsB[k], qx::sumLumaProductsPlain(rowB.data() + 2, pointers[k], pairs))
                    << "pairs " << pairs << " count " << count << " k " << k;
            }
            EXPECT_EQ(sumsA[count], ~0ull);
            EXPECT_EQ(sumsB[count], ~0ull);
        }
    }
}

// What a pass per slope reports: `from`, then after each of 47 * rows steps
// the percentage from + floor(k * range / steps) whenever it changed.
std::vector<int32_t> expectedReports(int32_t from, int32_t to, uint64_t steps) {
    // The starting percentage is reported once, before any step is done.
    std::vector<int32_t> reports{from};
    for (uint64_t k = 1; k <= steps; ++k) {
        // Multiplying before dividing in 64 bits keeps the floor exact, and the last step lands on
        // `to`. Over 94 steps from 0 to 100, step 15 gives 15 and step 16 gives 17, so 16 is never
        // reported. With no steps the loop is skipped and nothing is divided by 0.
        const int32_t p = from + static_cast<int32_t>(k * static_cast<uint64_t>(to - from) / steps);
        // Steps that stay on the same percentage are silent: from 10 to 20 over 658 steps, the
        // first change comes at step 66.
        if (p != reports.back()) reports.push_back(p);
    }
    return reports;
}

TEST(SkewOnePass, ProgressMatchesAStepPerRowOfEverySlopeAndStopsAtARefusal) {
    const struct { int32_t width, height, from, to; } cases[] = {
        {300, 48, 0, 100},   // 94 steps: every step reports, some by 2
        {300, 60, 10, 20},   // 658 steps over 10 percentages
        {100, 50, 0, 33},    // no compared pixels, still 47 steps per row
        {200, 47, 5, 90}};   // one compared row
    for (const auto &c : cases) {
        qxtest::Bitmap bitmap(c.width, c.height, 0);
        deskew_test::storePage(bitmap, deskew_test::slopedLinesPage(c.width, c.height, 3));
        // 47 steps for each compared row: a height of 60 leaves 14 rows and so 658 steps. The
        // width plays no part.
        const auto expected = expectedReports(
            c.from, c.to, static_cast<uint64_t>(qx::kSkewSlopes) * (c.height - 2 * qx::kSkewMaxSlope));
        {
            // This log lives in a block of its own, so it is gone before the refusing logs below
            // are made.
            qxtest::ProgressLog log;
            int32_t angle = kUnset;
            ASSERT_EQ(qx::MeasureSkew(bitmap.desc(), &angle, c.from, c.to), RC_SUCCESS);
            EXPECT_EQ(log.calls(), expected) << c.height;
        }
        const int n = static_cast<int>(expected.size());
        // Refuses the opening report, the first one after it, one in the middle and the last two,
        // the final one coming when all rows are done.
        for (const int refuseAt : {1, 2, n / 2, n - 1, n}) {
            qxtest::ResourceCheck resources;
            // -7 is the answer given at the chosen report, and MeasureSkew has to hand back that
            // same value.
            qxtest::ProgressLog log(refuseAt, -7);
            int32_t angle = kUnset;
            EXPECT_EQ(qx::MeasureSkew(bitmap.desc(), &angle, c.from, c.to), -7) << refuseAt;
            // The refused report is the last one; nothing may be reported after it.
            EXPECT_EQ(log.calls(), std::vector<int32_t>(expected.begin(), expected.begin() + refuseAt));
            // A refused search must not write an angle, even when it is stopped at the final
            // report.
            EXPECT_EQ(angle, kUnset);
            // The early return has to release the bitmap as well, or the lock count would stay
            // above 0.
            EXPECT_EQ(Zo_GetBitmapLockCount(bitmap.desc()), 0);
            EXPECT_TRUE(resources.ok({bitmap.desc()}));
        }
    }
}

}  // namespace
