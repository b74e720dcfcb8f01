// The median kernels against their plain forms on random rows of awkward
// widths: the 3 x 3 network (median and despeckle rule) against sorting, and
// the column histograms against the plain sliding histogram, with data that
// makes the median jump between coarse bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "neighbourhood/median3_rows.h"
#include "neighbourhood/median_histograms.h"
#include "neighbourhood/median_network.h"
#include "neighbourhood/median_side5.h"
#include "qx_each_isa.h"
#include "reference/median_sliding.h"

namespace {

// A padded row of `bytes` bytes with b pad bytes each side, as the 3 x 3
// kernels expect; values drawn from a few levels now and then so that ties
// and extremes are common.
std::vector<uint8_t> paddedRow(size_t bytes, int b, std::mt19937 &rng) {
    // The pads get random bytes too, not copies of the edge pixels, so the two forms being
    // compared must read them as plain neighbours. Callers pass data() + b, which leaves b
    // readable bytes before and after the row.
    std::vector<uint8_t> row(bytes + 2 * static_cast<size_t>(b));
    // Decided once per row, so the rows of one window can mix the four levels 0, 85, 170 and 255
    // with full-range bytes.
    const bool levels = rng() % 2 == 0;
    for (uint8_t &v : row) {
        const uint32_t r = rng();
        v = static_cast<uint8_t>(levels ? (r % 4) * 85 : r);
    }
    return row;
}

TEST(MedianKernels, NetworkMatchesSortingForEveryWidth) {
    qxtest::forEachIsa([](qx::Isa isa) {
        const char *form = qx::isaName(isa);
        // Seeded inside the lambda, so that each instruction set gets the same rows.
        std::mt19937 rng(11);
        for (int b : {1, 3})
            for (size_t width : {1, 2, 3, 15, 16, 17, 31, 33, 170, 171, 511, 512, 513, 1025}) {
                // With b = 3, widths 170 and 171 make 510 and 513 bytes, just below and above 512,
                // which the gray widths 511 to 513 meet directly.
                const size_t bytes = width * static_cast<size_t>(b);
                const auto p = paddedRow(bytes, b, rng), c = paddedRow(bytes, b, rng),
                           n = paddedRow(bytes, b, rng);
                const qx::Rows3 rows{p.data() + b, c.data() + b, n.data() + b};
                // The extra byte at the end is a guard. Both buffers start with the same value
                // there, so comparing whole vectors covers it as well.
                std::vector<uint8_t> fast(bytes + 1, 0xAB), plain(bytes + 1, 0xAB);
                qx::median9Row(rows, fast.data(), bytes, b);
                qx::median9RowPlain(rows, plain.data(), bytes, b);
                ASSERT_EQ(fast, plain) << form << " median, width " << width << ", B " << b;
                qx::despeckleRow(rows, fast.data(), bytes, b);
                qx::despeckleRowPlain(rows, plain.data(), bytes, b);
                ASSERT_EQ(fast, plain) << form << " despeckle, width " << width << ", B " << b;
                // Needed besides the comparison, which would also pass if both forms had written
                // the same value past the end.
                EXPECT_EQ(fast[bytes], 0xAB) << "wrote past the row";
            }
    });
}

// Two rows at once from four source rows: each output row as the sorting
// form gives it from its own three rows, nothing written past either row.
TEST(MedianKernels, PairOfRowsMatchesSortingForEveryWidth) {
    qxtest::forEachIsa([](qx::Isa isa) {
        const char *form = qx::isaName(isa);
        std::mt19937 rng(17);
        for (int b : {1, 3})
            for (size_t width : {1, 2, 5, 10, 11, 16, 17, 31, 33, 170, 171, 1025}) {
                const size_t bytes = width * static_cast<size_t>(b);
                std::vector<std::vector<uint8_t>> r;
                for (int t = 0; t < 4; ++t) r.push_back(paddedRow(bytes, b, rng));
                // The four rows overlap in two windows: the top output comes from rows 0 to 2 and
                // the bottom one from rows 1 to 3.
                const qx::Rows4 rows{r[0].data() + b, r[1].data() + b, r[2].data() + b,
                                     r[3].data() + b};
                std::vector<uint8_t> top(bytes + 1, 0xAB), bottom(bytes + 1, 0xAB);
                std::vector<uint8_t> plainTop(bytes + 1, 0xAB), plainBottom(bytes + 1, 0xAB);
                qx::median9Rows2(rows, top.data(), bottom.data(), bytes, b);
                // The plain form runs once per output row, with the three rows named from top to
                // bottom. Passing the wrong middle row would go unnoticed by the median but not by
                // despeckle, which compares the middle sample with the median.
                qx::median9RowPlain({rows.above, rows.first, rows.second}, plainTop.data(), bytes,
                                    b);
                qx::median9RowPlain({rows.first, rows.second, rows.below}, plainBottom.data(),
                                    bytes, b);
                ASSERT_EQ(top, plainTop) << form << " top, width " << width << ", B " << b;
                ASSERT_EQ(bottom, plainBottom) << form << " bottom, width " << width << ", B " << b;
                qx::despeckleRows2(rows, top.data(), bottom.data(), bytes, b);
                qx::despeckleRowPlain({rows.above, rows.first, rows.second}, plainTop.data(),
                                      bytes, b);
                qx::despeckleRowPlain({rows.first, rows.second, rows.below}, plainBottom.data(),
                                      bytes, b);
                ASSERT_EQ(top, plainTop) << form << " despeckle top, width " << width;
                ASSERT_EQ(bottom, plainBottom) << form << " despeckle bottom, width " << width;
            }
    });
}

// The pair's threshold: a sample 128 away from its median stays, 129 away
// goes, in either direction, in the vector steps and in the tail.
TEST(MedianKernels, DespecklePairKeepsDifferencesUpTo128) {
    // One isolated sample, the value of all its neighbours, and what the isolated sample must
    // become.
    struct Case {
        uint8_t centre, around, expected;
    };
    // The differences are 128, 129, 128, 129, 129 and 128 in order; at 129 the result is the
    // surrounding value, at 128 the sample itself.
    const Case cases[] = {{0, 128, 0},     {0, 129, 129},   {255, 127, 255},
                          {255, 126, 126}, {200, 71, 71},   {200, 72, 200}};
    for (const size_t width : {1u, 40u}) {
        for (const Case &c : cases) {
            std::vector<uint8_t> around(width + 2, c.around), middle(width + 2, c.around);
            // Odd indices alone are changed, so a window holds at most two of the nine samples at
            // the centre value and its median stays the surrounding one.
            for (size_t x = 1; x <= width; x += 2) middle[x] = c.centre;  // isolated samples
            // The changed row is `first`, the middle row of the top output. For the bottom output
            // it is merely the upper neighbour.
            const qx::Rows4 rows{around.data() + 1, middle.data() + 1, around.data() + 1,
                                 around.data() + 1};
            std::vector<uint8_t> top(width), bottom(width);
            qx::despeckleRows2(rows, top.data(), bottom.data(), width, 1);
            for (size_t x = 0; x < width; ++x) {
                // Output x lies at index x + 1 of the padded row, so even x meets the samples set
                // at odd indices.
                const uint8_t want = x % 2 == 0 ? c.expected : c.around;
                ASSERT_EQ(top[x], want) << int(c.centre) << " among " << int(c.around) << " x " << x;
            }
            // The bottom output's own samples equal their median, so none of them changes.
            EXPECT_EQ(bottom, std::vector<uint8_t>(width, c.around));
        }
    }
}

// Every one of the 2^9 orderings that matter: nine samples of 0 and 1 in
// every pattern, and the threshold at differences 128 and 129.
TEST(MedianKernels, NetworkIsExactOnEveryZeroOnePatternAndTheThreshold) {
    // With data() + 2 as the sample and b = 1, the window is indices 1 to 3; the outer bytes stay
    // 0 and do not belong to it.
    std::vector<uint8_t> p(5), c(5), n(5), out(3);
    // A network of minimum and maximum steps that picks the median of all 0/1 inputs picks it for
    // any input, so 512 patterns settle the matter.
    for (unsigned pattern = 0; pattern < 512; ++pattern) {
        uint8_t *r[3] = {p.data(), c.data(), n.data()};
        // Bit k sets row k / 3, column k % 3. Zeros are written as well, so nothing is left over
        // from the pattern before.
        for (int k = 0; k < 9; ++k) r[k / 3][1 + k % 3] = (pattern >> k) & 1 ? 200 : 0;
        qx::median9Row({p.data() + 2, c.data() + 2, n.data() + 2}, out.data(), 1, 1);
        const int ones = __builtin_popcount(pattern);
        // The median is the fifth of nine: pattern 31 has five ones and gives 200, pattern 15 has
        // four and gives 0.
        ASSERT_EQ(out[0], ones >= 5 ? 200 : 0) << pattern;
    }
    // The eight zeros around make the median 0, so the difference is the centre itself: 127 and
    // 128 stay, 129 and 255 become 0.
    for (int centre : {127, 128, 129, 255}) {
        std::vector<uint8_t> zeros(3, 0), middle{0, static_cast<uint8_t>(centre), 0};
        qx::despeckleRow({zeros.data() + 1, middle.data() + 1, zeros.data() + 1}, out.data(), 1, 1);
        EXPECT_EQ(out[0], centre > 128 ? 0 : centre) << centre;
    }
}

// The networks on N padded rows against the sliding histogram on the same
// rows unpadded (it holds columns inside the row itself).
TEST(MedianKernels, NetworksMatchTheSlidingHistogram) {
    qxtest::forEachIsa([](qx::Isa isa) {
        const char *form = qx::isaName(isa);
        std::mt19937 rng(13);
        for (int32_t side = 2; side <= 8; ++side) {
            // Sides without a network are passed over, so hasMedianNetwork() decides which of 2 to
            // 8 are really compared.
            if (!qx::hasMedianNetwork(side)) continue;
            for (int b : {1, 3})
                for (size_t width : {1, 2, 5, 10, 11, 16, 17, 32, 33, 100}) {
                    const size_t bytes = width * static_cast<size_t>(b);
                    // The front and back pads are asked for separately, as an even window does not
                    // reach equally far to both sides.
                    const size_t before = qx::networkPadBefore(side, b),
                                 after = qx::networkPadAfter(side, b);
                    std::vector<std::vector<uint8_t>> padded;
                    std::vector<const uint8_t *> plainRows, paddedRows;
                    std::vector<std::vector<uint8_t>> plain;
                    for (int32_t t = 0; t < side; ++t) {
                        std::vector<uint8_t> row = paddedRow(bytes, b, rng);
                        // paddedRow returns b extra bytes at both ends; this drops the front ones
                        // and the resize the back ones.
                        row.erase(row.begin(), row.begin() + b);
                        row.resize(bytes);
                        plain.push_back(row);
                        std::vector<uint8_t> p(before + bytes + after);
                        for (size_t i = 0; i < p.size(); ++i) {
                            // Byte i stands for the same channel of the nearest pixel in the row.
                            const int64_t offset =
                                static_cast<int64_t>(i) - static_cast<int64_t>(before);
                            // C++ division truncates toward zero, so % can be negative and b is
                            // added before the second one. For b = 3 and offset -1 the channel is
                            // (-1 + 3) % 3 = 2 and the pixel (-1 - 2) / 3 = -1, which clamps to
                            // pixel 0 and reads row[2].
                            const int64_t channel = ((offset % b) + b) % b,
                                          pixelAt = (offset - channel) / b;
                            const int64_t held =
                                std::clamp<int64_t>(pixelAt, 0, static_cast<int64_t>(width) - 1);
                            p[i] = row[static_cast<size_t>(held * b + channel)];
                        }
                        padded.push_back(p);
                    }
                    // Pointers are collected once both sets of rows are complete. The padded ones
                    // skip the front pad, so index 0 is the first sample of the row in both sets.
                    for (int32_t t = 0; t < side; ++t) {
                        plainRows.push_back(plain[static_cast<size_t>(t)].data());
                        paddedRows.push_back(padded[static_cast<size_t>(t)].data() + before);
                    }
                    std::vector<uint8_t> fast(bytes + 1, 0xCD), reference(bytes);
                    qx::medianNetworkRow(paddedRows.data(), fast.data(), bytes, b, side);
                    qx::medianRowSlidingPlain(plainRows.data(), side, static_cast<int32_t>(width),
                                              b, reference.data());
                    // The reference has no guard byte, so the last byte of the fast row is left
                    // out here and checked on its own.
                    ASSERT_EQ(std::vector<uint8_t>(fast.begin(), fast.end() - 1), reference)
                        << form << " side " << side << ", width " << width << ", B " << b;
                    EXPECT_EQ(fast[bytes], 0xCD) << "wrote past the row";
                }
        }
    });
}

// The 5 x 5 network on sorted columns on every 0/1 input that has them: each
// column's count of zeros from 0 to 5, the result 0 exactly when at least 13
// of the 25 are.
TEST(MedianKernels, SortedColumnNetworkIsExactOnEveryZeroOnePattern) {
    // The pattern is read as five base-6 digits, one zero count per column. A sorted 0/1 column is
    // fixed by that count, so 7776 inputs stand in for all 2^25 unsorted ones.
    for (int pattern = 0; pattern < 6 * 6 * 6 * 6 * 6; ++pattern) {
        uint8_t columns[25];
        int zeros = 0;
        for (int c = 0, rest = pattern; c < 5; ++c, rest /= 6) {
            zeros += rest % 6;
            // Zeros come first, so columns ascend, and column c fills bytes 5 * c to 5 * c + 4.
            // Pattern 7 has the digits 1, 1, 0, 0, 0: two zeros in all, so the result must be 200.
            for (int r = 0; r < 5; ++r) columns[5 * c + r] = r < rest % 6 ? 0 : 200;
        }
        ASSERT_EQ(qx::medianOfSortedColumns5(columns), zeros >= 13 ? 0 : 200) << pattern;
    }
}

// Two 5 x 5 output rows from six padded rows against the sliding histogram
// on rows 0 .. 4 and 1 .. 5, across vector and chunk boundaries, nothing
// written past either row.
TEST(MedianKernels, FiveByFivePairMatchesTheSlidingHistogram) {
    qxtest::forEachIsa([](qx::Isa isa) {
        const char *form = qx::isaName(isa);
        std::mt19937 rng(29);
        for (int b : {1, 3})
            for (size_t width : {1, 2, 3, 5, 15, 16, 17, 31, 32, 33, 100, 171, 342, 511, 513, 1025}) {
                // A window of five reaches two pixels to each side, hence 2 * b bytes of pad: 6
                // for b = 3.
                const size_t bytes = width * static_cast<size_t>(b), pad = 2 * static_cast<size_t>(b);
                std::vector<std::vector<uint8_t>> plain, padded;
                for (int t = 0; t < 6; ++t) {
                    std::vector<uint8_t> row = paddedRow(bytes, b, rng);
                    // Unlike in the test above, the front bytes are kept and the resize cuts all 2
                    // * b extra bytes off the end.
                    row.resize(bytes);
                    std::vector<uint8_t> p(pad);
                    // Repeats the first pixel channel by channel: for b = 3 the indices run 0, 1,
                    // 2, 0, 1, 2.
                    for (size_t i = 0; i < pad; ++i) p[i] = row[i % static_cast<size_t>(b)];
                    p.insert(p.end(), row.begin(), row.end());
                    // The back pad repeats the last pixel in the same way, starting from byte
                    // bytes - b.
                    for (size_t i = 0; i < pad; ++i)
                        p.push_back(row[bytes - static_cast<size_t>(b) + i % static_cast<size_t>(b)]);
                    plain.push_back(row);
                    padded.push_back(p);
                }
                std::vector<const uint8_t *> plainRows, paddedRows;
                for (int t = 0; t < 6; ++t) {
                    plainRows.push_back(plain[static_cast<size_t>(t)].data());
                    paddedRows.push_back(padded[static_cast<size_t>(t)].data() + pad);
                }
                std::vector<uint8_t> top(bytes + 1, 0xCD), bottom(bytes + 1, 0xCD);
                std::vector<uint8_t> plainTop(bytes), plainBottom(bytes);
                qx::median25Rows2(paddedRows.data(), top.data(), bottom.data(), bytes, b);
                const auto w = static_cast<int32_t>(width);
                qx::medianRowSlidingPlain(plainRows.data(), 5, w, b, plainTop.data());
                // Starting one pointer later makes this the window of rows 1 to 5, the second
                // output row.
                qx::medianRowSlidingPlain(plainRows.data() + 1, 5, w, b, plainBottom.data());
                // The guards have to be read before pop_back() removes them; the references are
                // exactly `bytes` long, so the comparison needs them gone.
                EXPECT_EQ(top[bytes], 0xCD) << "wrote past the top row";
                EXPECT_EQ(bottom[bytes], 0xCD) << "wrote past the bottom row";
                top.pop_back();
                bottom.pop_back();
                ASSERT_EQ(top, plainTop) << form << " top, width " << width << ", B " << b;
                ASSERT_EQ(bottom, plainBottom) << form << " bottom, width " << width << ", B " << b;
            }
    });
}

// Rows whose values sit in bands that change along the row and between rows,
// so that the median moves between coarse bins by small and large steps.
std::vector<uint8_t> bandedRow(size_t bytes, std::mt19937 &rng) {
    std::vector<uint8_t> row(bytes);
    uint32_t base = rng() % 256, spread = 1 + rng() % 64;
    for (size_t i = 0; i < bytes; ++i) {
        // A new band starts after 23 bytes on average. The step is a byte, not a pixel, so with
        // three channels a band may begin inside a pixel.
        if (rng() % 23 == 0) {
            base = rng() % 256;
            spread = 1 + rng() % 64;
        }
        // The sum can pass 255, as with base 250 and an offset of 20, and is capped instead of
        // wrapping to a dark value. A spread of 1 makes the band constant.
        row[i] = static_cast<uint8_t>(std::min<uint32_t>(255, base + rng() % spread));
    }
    return row;
}

TEST(MedianKernels, ColumnHistogramsMatchTheSlidingHistogram) {
    std::mt19937 rng(21);
    // The cases mix sides smaller than the number of rows with sides far beyond it, such as 1000
    // over two rows. Side 256 puts 256 rows into a column, one more than a byte can count.
    const struct {
        int32_t width;
        int b;
        int32_t side;
        int32_t rows;
    } cases[] = {
        {1, 1, 2, 5},    {2, 3, 4, 3},    {17, 1, 5, 9},   {64, 3, 15, 20}, {300, 1, 31, 40},
        {97, 3, 64, 70}, {40, 1, 101, 4}, {513, 1, 7, 12}, {33, 3, 256, 3}, {9, 1, 1000, 2},
    };
    for (const auto &c : cases) {
        const size_t bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.b);
        std::vector<std::vector<uint8_t>> image;
        for (int32_t y = 0; y < c.rows; ++y) image.push_back(bandedRow(bytes, rng));
        qx::MedianHistograms histograms;
        ASSERT_EQ(histograms.allocate(c.width, c.b, c.side), RC_SUCCESS);
        // Rows above the centre; an even side has one more below. Side 4 gives h = 1 and the rows
        // y - 1 to y + 2.
        const int32_t h = (c.side - 1) / 2;
        auto clamped = [&](int64_t y) {
            return image[static_cast<size_t>(std::clamp<int64_t>(y, 0, c.rows - 1))].data();
        };
        // Fills the histograms with the window of row 0, exactly `side` rows with the edge rows
        // repeated. For side 5 these are -2 to 2, so row 0 goes in three times.
        for (int64_t t = -h; t <= c.side - 1 - h; ++t) histograms.addRow(clamped(t), 1);
        std::vector<uint8_t> fast(bytes), plain(bytes);
        for (int32_t y = 0; y < c.rows; ++y) {
            std::vector<const uint8_t *> window;
            // The reference window is rebuilt for each row, so it cannot share an error of the
            // sliding update.
            for (int64_t t = y - h; t <= y + c.side - 1 - h; ++t) window.push_back(clamped(t));
            histograms.filterRow(fast.data());
            qx::medianRowSlidingPlain(window.data(), c.side, c.width, c.b, plain.data());
            ASSERT_EQ(fast, plain) << "width " << c.width << ", side " << c.side << ", row " << y;
            // Moves the window down after the row is compared: its top row leaves and the row
            // below it enters. For side 5 at y = 0, row -2 goes and row 3 comes. Clamping gives
            // the same row for removal as was once added, and keeps the step after the last row
            // inside the image.
            histograms.removeRow(clamped(y - h));
            histograms.addRow(clamped(y + c.side - h), 1);
        }
    }
}

}  // namespace
