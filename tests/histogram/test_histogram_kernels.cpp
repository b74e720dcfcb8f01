// The histogram span kernels: the fast form against the plain form on random,
// uniform and run-length rows of awkward widths, the counter kept across spans
// and folds (with and without a pair table, under every instruction set), the
// vector luminance and channel picking against their plain forms, and the byte-wise
// 1-bit method against pixel-by-pixel counting for every span inside three bytes.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "frame/validate.h"
#include "histogram/color_luminance.h"
#include "histogram/histogram_kernels.h"
#include "histogram_test_support.h"
#include "qx_each_isa.h"

namespace {

using histtest::Counts;

struct Layout {
    int32_t bits;
    int32_t order;
};

constexpr Layout kLayouts[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
                               {16, 0}, {16, 1}, {24, 0}, {24, 1}, {32, 0}, {32, 1}};

TEST(HistogramKernels, FastFormMatchesPlainForm) {
    std::mt19937 rng(11);
    const auto entries = qxtest::paletteEntries(histtest::randomColors(200, rng));
    const int32_t widths[] = {1, 9, 511, 512, 1029, 3001};
    for (const Layout &layout : kLayouts) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            qx::HistogramPlan plan;
            // 200 entries: higher indices have none and count as black.
            qx::makeHistogramPlan(plan, layout.bits, layout.order, channel, entries.data(), 200,
                                  Zo_GetBitCountTable());
            for (int32_t width : widths) {
                for (int uniform = 0; uniform < 2; ++uniform) {
                    std::vector<uint8_t> row(qx::packedBytes(width, qx::storedPixelBits(plan)));
                    const uint8_t fillByte = static_cast<uint8_t>(rng());
                    for (auto &b : row) b = uniform ? fillByte : static_cast<uint8_t>(rng());
                    for (int trial = 0; trial < 4; ++trial) {
                        int32_t s = trial == 0 ? 0 : static_cast<int32_t>(rng() % width);
                        int32_t e = trial == 0 ? width : s + 1 + static_cast<int32_t>(rng() % (width - s));
                        Counts plain, fast;
                        for (int v = 0; v < 256; ++v) plain[v] = fast[v] = static_cast<uint32_t>(rng());
                        qx::countSpanPlain(plan, row.data(), s, e, plain.data());
                        qx::countSpan(plan, row.data(), s, e, fast.data());
                        ASSERT_EQ(plain, fast) << "bits " << layout.bits << " order " << layout.order
                                               << " channel " << channel << " span " << s << ".." << e
                                               << (uniform ? " uniform" : "");
                    }
                }
            }
        }
    }
}

TEST(HistogramKernels, FastFormMatchesPlainFormOnRunsOfEqualPixels) {
    // Photo-like rows: runs of one stored pixel of random lengths, so equal
    // values meet in neighbouring counters. Widths just past multiples of 8
    // from the plain-form threshold on, spans starting and ending at every
    // offset of an 8-pixel group, so each head and tail of the wide loops shows.
    qxtest::forEachIsa([] {
    std::mt19937 rng(37);
    const auto entries = qxtest::paletteEntries(histtest::randomColors(256, rng));
    std::vector<uint32_t> pairs(qx::HistogramCounter::kPairEntries, 0);
    for (const Layout &layout : kLayouts) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            qx::HistogramPlan plan;
            qx::makeHistogramPlan(plan, layout.bits, layout.order, channel, entries.data(), 256,
                                  Zo_GetBitCountTable());
            const int32_t bits = qx::storedPixelBits(plan);
            const size_t pixelBytes = bits >= 8 ? static_cast<size_t>(bits / 8) : 1;
            for (int32_t width : {523, 530, 1031}) {
                std::vector<uint8_t> row(qx::packedBytes(width, bits));
                for (size_t at = 0; at < row.size();) {
                    uint8_t pixel[4];
                    for (auto &b : pixel) b = static_cast<uint8_t>(rng());
                    // Short runs, and runs long enough to fill whole blocks
                    // of 64 equal bytes.
                    const size_t run = 1 + rng() % (rng() % 2 ? 40 : 300);
                    for (size_t i = 0; i < run * pixelBytes && at < row.size(); ++i, ++at) {
                        row[at] = pixel[i % pixelBytes];
                    }
                }
                for (int32_t head = 0; head < 8; ++head) {
                    const int32_t s = head, e = width - (head + 3) % 8;
                    Counts plain, fast, gathered;
                    for (int v = 0; v < 256; ++v) {
                        plain[v] = fast[v] = gathered[v] = static_cast<uint32_t>(rng());
                    }
                    qx::countSpanPlain(plan, row.data(), s, e, plain.data());
                    qx::countSpan(plan, row.data(), s, e, fast.data());
                    ASSERT_EQ(plain, fast) << "bits " << layout.bits << " order " << layout.order
                                           << " channel " << channel << " span " << s << ".." << e;
                    // The counter with and without a pair table.
                    for (uint32_t *table : {static_cast<uint32_t *>(nullptr), pairs.data()}) {
                        Counts counted = gathered;
                        qx::HistogramCounter counter(plan, table);
                        counter.add(row.data(), s, e);
                        counter.foldInto(counted.data());
                        Counts want = gathered;
                        qx::countSpanPlain(plan, row.data(), s, e, want.data());
                        ASSERT_EQ(want, counted) << "bits " << layout.bits << " channel " << channel
                                                 << " span " << s << ".." << e << (table ? " pairs" : "");
                    }
                }
            }
        }
    }
    });
}

TEST(HistogramKernels, CounterKeepsCountsAcrossSpansAndFolds) {
    // Long and short spans of several rows gathered into one counter, folded
    // at random moments into counters that start anywhere: after each fold
    // they hold what the plain form counted, and a second fold adds nothing.
    qxtest::forEachIsa([] {
    std::mt19937 rng(23);
    const auto entries = qxtest::paletteEntries(histtest::randomColors(200, rng));
    constexpr int32_t kWidth = 1500;
    for (const Layout &layout : kLayouts) {
        for (uint32_t channel : {0u, 1u, 2u}) {
            qx::HistogramPlan plan;
            qx::makeHistogramPlan(plan, layout.bits, layout.order, channel, entries.data(), 200,
                                  Zo_GetBitCountTable());
            std::vector<std::vector<uint8_t>> rows(4);
            for (size_t r = 0; r < rows.size(); ++r) {
                rows[r].resize(qx::packedBytes(kWidth, qx::storedPixelBits(plan)));
                const uint8_t fillByte = static_cast<uint8_t>(rng());
                for (auto &b : rows[r]) b = r == 0 ? fillByte : static_cast<uint8_t>(rng());
            }
            for (bool withPairs : {false, true}) {
            Counts plain, gathered;
            for (int v = 0; v < 256; ++v) plain[v] = gathered[v] = static_cast<uint32_t>(rng());
            std::vector<uint32_t> pairs(withPairs ? qx::HistogramCounter::kPairEntries : 0, 0);
            qx::HistogramCounter counter(plan, withPairs ? pairs.data() : nullptr);
            for (int trial = 0; trial < 30; ++trial) {
                const auto &row = rows[rng() % rows.size()];
                const int32_t s = static_cast<int32_t>(rng() % kWidth);
                const int32_t e = s + 1 + static_cast<int32_t>(rng() % (kWidth - s));
                qx::countSpanPlain(plan, row.data(), s, e, plain.data());
                counter.add(row.data(), s, e);
                if (rng() % 4 == 0) {
                    counter.foldInto(gathered.data());
                    ASSERT_EQ(plain, gathered) << "bits " << layout.bits << " channel " << channel
                                               << " trial " << trial;
                }
            }
            counter.foldInto(gathered.data());
            counter.foldInto(gathered.data());
            ASSERT_EQ(plain, gathered) << "bits " << layout.bits << " channel " << channel
                                       << (withPairs ? " pairs" : "");
            }
        }
    }
    });
}

TEST(HistogramKernels, VectorLuminanceAndChannelsMatchPlainForm) {
    // Runs of every length up to a few vector groups, both strides and both
    // colour orders; the input is exactly n pixels long and the output is
    // checked past its end, so a read or write beyond the run shows.
    qxtest::forEachIsa([] {
        std::mt19937 rng(29);
        for (uint32_t stride : {3u, 4u}) {
            for (uint32_t redAt : {0u, 2u}) {
                for (size_t n = 0; n <= 260; n += n < 100 ? 1 : 53) {
                    for (int saturated = 0; saturated < 2; ++saturated) {
                        std::vector<uint8_t> pixels(n * stride);
                        for (auto &b : pixels) b = saturated ? 0xFF : static_cast<uint8_t>(rng());
                        std::vector<uint8_t> plain(n + 8, 0xA5), fast(n + 8, 0xA5);
                        qx::luminanceOfPixelsPlain(pixels.data(), n, stride, redAt, plain.data());
                        qx::luminanceOfPixels(pixels.data(), n, stride, redAt, fast.data());
                        ASSERT_EQ(plain, fast) << "stride " << stride << " red at " << redAt
                                               << " n " << n;
                        if (saturated && n > 0) {
                            ASSERT_EQ(fast[n - 1], 255) << n;
                        }
                        for (uint32_t channel = 0; channel < 3; ++channel) {
                            std::vector<uint8_t> picked(n + 8, 0xA5), want(n + 8, 0xA5);
                            for (size_t i = 0; i < n; ++i) want[i] = pixels[i * stride + channel];
                            qx::channelOfPixels(pixels.data(), n, stride, channel, picked.data());
                            ASSERT_EQ(want, picked) << "stride " << stride << " channel "
                                                    << channel << " n " << n;
                        }
                    }
                }
            }
        }
    });
}

TEST(HistogramKernels, PlainFormCountsEachPixelOnce) {
    // Every pixel of a 7-wide 16-bit row is counted under its own value.
    qx::HistogramPlan plan;
    qx::makeHistogramPlan(plan, 16, 1, 3, nullptr, 0, Zo_GetBitCountTable());
    std::vector<uint8_t> row;
    for (uint32_t blue = 0; blue < 7; ++blue) {
        row.push_back(static_cast<uint8_t>(blue * 4));  // blue field 0, 4, 8, ...
        row.push_back(0x80);                            // bit 15 set, ignored
    }
    Counts counts{};
    qx::countSpanPlain(plan, row.data(), 1, 6, counts.data());
    for (uint32_t blue = 0; blue < 7; ++blue) {
        const uint32_t value = ((blue * 4) << 3) | ((blue * 4) >> 2);
        EXPECT_EQ(counts[value], blue >= 1 && blue < 6 ? 1u : 0u) << blue;
    }
    EXPECT_EQ(histtest::total(counts), 5u);
}

TEST(HistogramKernels, OneBitSpansMatchPixelCounting) {
    // Entry 0 counts at 10, entry 1 at 200; every span inside three bytes,
    // among them spans inside one byte and spans from mid-byte to a boundary.
    const std::vector<uint8_t> entries = {10, 10, 10, 0, 200, 200, 200, 0};
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        const uint8_t row[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                static_cast<uint8_t>(rng())};
        for (uint32_t channel : {0u, 2u}) {
            qx::HistogramPlan plan;
            qx::makeHistogramPlan(plan, 1, 1, channel, entries.data(), 2, Zo_GetBitCountTable());
            for (int32_t s = 0; s < 24; ++s) {
                for (int32_t e = s + 1; e <= 24; ++e) {
                    uint32_t ones = 0;
                    for (int32_t x = s; x < e; ++x) ones += (row[x / 8] >> (7 - x % 8)) & 1;
                    Counts plain{}, fast{};
                    qx::countSpanPlain(plan, row, s, e, plain.data());
                    qx::countSpan(plan, row, s, e, fast.data());
                    ASSERT_EQ(plain[10], static_cast<uint32_t>(e - s) - ones) << s << ".." << e;
                    ASSERT_EQ(plain[200], ones) << s << ".." << e;
                    ASSERT_EQ(histtest::total(plain), static_cast<uint64_t>(e - s));
                    ASSERT_EQ(plain, fast) << s << ".." << e;
                }
            }
        }
    }
}

TEST(HistogramKernels, OneBitWithEqualEntriesCountsUnderOneValue) {
    // Both entries black: the additions and take-backs meet in one counter.
    const std::vector<uint8_t> entries = {0, 0, 0, 0, 0, 0, 0, 0};
    qx::HistogramPlan plan;
    qx::makeHistogramPlan(plan, 1, 1, 0, entries.data(), 2, Zo_GetBitCountTable());
    const uint8_t row[4] = {0xA5, 0xFF, 0x00, 0x3C};
    Counts counts{};
    qx::countSpan(plan, row, 3, 29, counts.data());
    EXPECT_EQ(counts[0], 26u);
    EXPECT_EQ(histtest::total(counts), 26u);
}

}  // namespace
