// Zo_GetBitmapHistogram and GatherHistogram: counts against colours read by
// the test support at every depth, order, row direction and region shape;
// the worked pixel examples; argument tests and their order; progress,
// refusals, empty regions and failing allocations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "histogram/gather_histogram.h"
#include "histogram_test_support.h"
#include "qximg.h"

namespace {

using histtest::Counts;
using qxtest::Bitmap;

// Palette-based depths get a random palette; odd depths one entry short, so
// that the highest index has no entry and shows black.
std::vector<uint8_t> paletteFor(int32_t bits, std::mt19937 &rng) {
    if (bits == 0 || bits > 8) return {};
    const size_t n = (size_t{1} << bits) - (bits % 2);
    return qxtest::paletteEntries(histtest::randomColors(n, rng));
}

// Stored values over the whole range of the depth, indices without an entry
// included.
void fillAnyValue(Bitmap &bm, std::mt19937 &rng) {
    const int32_t bits = bm.bits();
    const uint64_t limit = bits <= 8 ? (1u << bits) : bits == 16 ? 65536 : uint64_t{1} << bits;
    bm.fillWith([&](int32_t, int32_t) { return static_cast<uint32_t>(rng() % limit); });
}

enum class RegionKind { None, Rect, Mask };

std::vector<uint8_t> applyRegion(Bitmap &bm, RegionKind kind, std::mt19937 &rng) {
    const int32_t w = bm.width(), h = bm.height();
    std::vector<uint8_t> mask;
    if (kind == RegionKind::None) return mask;
    if (kind == RegionKind::Rect) {
        // Starts at column 13 and ends mid-byte at every packed depth.
        const ZoRect rect{13, 1, w - 3, h - 1};
        mask.assign(static_cast<size_t>(w) * h, 0);
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) mask[static_cast<size_t>(y) * w + x] = 1;
        EXPECT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &rect), RC_SUCCESS);
        return mask;
    }
    mask = histtest::randomMask(w, h, rng);
    EXPECT_EQ(Zo_SetBitmapRegionMask(bm.desc(), mask.data(), w), RC_SUCCESS);
    return mask;
}

void expectMatchesColours(int32_t width, int32_t height, const std::vector<uint32_t> &channels,
                          unsigned seed) {
    std::mt19937 rng(seed);
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 0, 16, 24, 32}) {
        for (int32_t order : {ZO_ORDER_RGB, ZO_ORDER_BGR}) {
            if (bits <= 8 && order == ZO_ORDER_RGB) continue;  // order does not apply
            for (RegionKind kind : {RegionKind::None, RegionKind::Rect, RegionKind::Mask}) {
                const int32_t direction = kind == RegionKind::Mask ? ZO_ROWS_BOTTOM_UP : 0;
                Bitmap bm(width, height, bits, order, paletteFor(bits, rng), direction);
                fillAnyValue(bm, rng);
                const auto mask = applyRegion(bm, kind, rng);
                const auto colors = histtest::colorsOf(bm);
                uint64_t area = 0;
                Zo_GetRegionArea(bm.desc(), &area);
                for (uint32_t channel : channels) {
                    int r = 0;
                    const Counts got = histtest::histogramOf(bm, channel, &r);
                    ASSERT_EQ(r, RC_SUCCESS);
                    EXPECT_EQ(histtest::total(got), area);
                    ASSERT_EQ(got, histtest::expectedHistogram(bm, colors, mask, channel))
                        << "bits " << bits << " order " << order << " region "
                        << static_cast<int>(kind) << " channel " << channel;
                }
            }
        }
    }
}

TEST(GatherHistogram, MatchesShownColoursAtEveryDepth) {
    expectMatchesColours(45, 6, {0, 1, 2, 3}, 1);
}

TEST(GatherHistogram, MatchesShownColoursOnLongSpans) {
    // Rows long enough for the split and whole-byte counting.
    expectMatchesColours(1100, 3, {0, 2}, 2);
}

TEST(GatherHistogram, MatchesShownColoursOnNarrowRowsStoredEndToEnd) {
    // 64 pixels fill whole 4-byte words at every depth, so without a region
    // many rows are counted as one span; the regions count row by row.
    expectMatchesColours(64, 1030, {0, 1, 2, 3}, 3);
}

TEST(GatherHistogram, TallColourBitmapCountedInRunsByPairs) {
    // A million 24-bit pixels on rows of 64: the runs of rows are long enough
    // for the pair table, the luminance and a single channel counted by pairs.
    std::mt19937 rng(8);
    Bitmap bm(64, 16400, 24, ZO_ORDER_BGR, {}, ZO_ROWS_BOTTOM_UP);
    fillAnyValue(bm, rng);
    const auto colors = histtest::colorsOf(bm);
    for (uint32_t channel : {0u, 3u}) {
        int r = 0;
        const Counts got = histtest::histogramOf(bm, channel, &r);
        ASSERT_EQ(r, RC_SUCCESS);
        ASSERT_EQ(got, histtest::expectedHistogram(bm, colors, {}, channel)) << channel;
    }
}

TEST(GatherHistogram, MatchesStoredBytesWhenCountedByPairs) {
    // A million pixels of whole-byte depths, counted through the pair table,
    // with regions; and 24 bits, which keeps the sub-histograms, at the same
    // size. Rows are written whole and the expected counts worked out from
    // their bytes and the palette.
    std::mt19937 rng(4);
    constexpr int32_t kSide = 1024;
    const struct {
        int32_t bits;
        RegionKind region;
        uint32_t channel;
    } cases[] = {
        {0, RegionKind::Mask, 0}, {8, RegionKind::None, 1}, {4, RegionKind::Rect, 2}, {24, RegionKind::Mask, 0},
    };
    for (const auto &c : cases) {
        const auto entries = paletteFor(c.bits, rng);
        Bitmap bm(kSide, kSide, c.bits, ZO_ORDER_BGR, entries, ZO_ROWS_BOTTOM_UP);
        const size_t rowBytes = static_cast<size_t>(kSide) * (c.bits == 0 ? 8 : c.bits) / 8;
        std::vector<uint8_t> stored(rowBytes * kSide);
        for (auto &v : stored) v = static_cast<uint8_t>(rng() % 7 == 0 ? 200 : rng());  // some repeats
        for (int32_t y = 0; y < kSide; ++y) {
            ASSERT_EQ(Zo_WriteBitmapRow(bm.desc(), stored.data() + rowBytes * y, y,
                                        static_cast<uint32_t>(rowBytes)),
                      static_cast<int32_t>(rowBytes));
        }
        const auto mask = applyRegion(bm, c.region, rng);
        auto colourAt = [&](const uint8_t *row, int32_t x) {
            if (c.bits == 0) return qxtest::Rgb{row[x], row[x], row[x]};
            if (c.bits == 24) return qxtest::Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            const uint32_t index = c.bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
            return qxtest::Rgb{entries[4 * index + 2], entries[4 * index + 1], entries[4 * index]};
        };
        Counts want{};
        for (int32_t shown = 0; shown < kSide; ++shown) {
            const uint8_t *row = stored.data() + rowBytes * bm.storedRow(shown);
            for (int32_t x = 0; x < kSide; ++x) {
                if (histtest::inside(mask, kSide, x, shown)) ++want[histtest::channelOf(colourAt(row, x), c.channel)];
            }
        }
        int r = 0;
        const Counts got = histtest::histogramOf(bm, c.channel, &r);
        ASSERT_EQ(r, RC_SUCCESS);
        ASSERT_EQ(got, want) << "bits " << c.bits << " channel " << c.channel;
    }
}

TEST(GatherHistogram, GrayPaletteGivesLuminanceOnEveryChannel) {
    std::mt19937 rng(3);
    Bitmap gray(33, 5, 0);
    gray.fillRandom(rng);
    Bitmap ramp(33, 5, 4, ZO_ORDER_BGR, qxtest::grayRampEntries(4));
    ramp.fillRandom(rng);
    for (Bitmap *bm : {&gray, &ramp}) {
        const Counts luminance = histtest::histogramOf(*bm, 0);
        for (uint32_t channel = 1; channel < 4; ++channel)
            EXPECT_EQ(histtest::histogramOf(*bm, channel), luminance) << bm->bits();
    }
}

TEST(GatherHistogram, WorkedPixelExamples) {
    struct Case {
        int32_t bits, order;
        uint32_t pixel;
        uint8_t red, green, blue, luminance;
    };
    const Case cases[] = {
        // 5-5-5: all fields 31 widen to 255; a field of 16 to 132.
        {16, ZO_ORDER_BGR, 0x7FFF, 255, 255, 255, 255},
        {16, ZO_ORDER_BGR, 0x8000 | (16 << 10) | (0 << 5) | 31, 132, 0, 255, 65},
        {16, ZO_ORDER_RGB, (16 << 10) | (0 << 5) | 31, 255, 0, 132, 80},
        // Bytes (10, 20, 30) in both orders.
        {24, ZO_ORDER_BGR, 10 | (20 << 8) | (30 << 16), 30, 20, 10, 21},
        {24, ZO_ORDER_RGB, 10 | (20 << 8) | (30 << 16), 10, 20, 30, 19},
        {32, ZO_ORDER_BGR, 10 | (20 << 8) | (30 << 16) | (0xEEu << 24), 30, 20, 10, 21},
    };
    for (const Case &c : cases) {
        Bitmap bm(3, 2, c.bits, c.order);
        bm.fill(c.pixel);
        const uint8_t want[4] = {c.luminance, c.red, c.green, c.blue};
        for (uint32_t channel = 0; channel < 4; ++channel) {
            Counts expected{};
            expected[want[channel]] = 6;
            EXPECT_EQ(histtest::histogramOf(bm, channel), expected)
                << "bits " << c.bits << " order " << c.order << " channel " << channel;
        }
    }
}

TEST(GatherHistogram, ArgumentTestsInOrder) {
    Bitmap bm(8, 4, 4, ZO_ORDER_BGR, qxtest::grayRampEntries(4));
    BitmapDescriptor unallocated{};
    Zo_InitBitmapDescriptor(&unallocated, 8, 4, 24);
    Counts counts;
    counts.fill(7);
    const Counts untouched = counts;
    qxtest::ResourceCheck resources;

    EXPECT_EQ(Zo_GetBitmapHistogram(nullptr, nullptr, 9), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_GetBitmapHistogram(&unallocated, counts.data(), 0), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_GetBitmapHistogram(bm.desc(), nullptr, 9), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_GetBitmapHistogram(bm.desc(), counts.data(), 4), RC_BAD_PARAMETER);

    // A channel out of range is refused before the palette is looked at.
    const ZoHandle palette = bm.desc()->Palette;
    bm.desc()->Palette = 0;
    EXPECT_EQ(Zo_GetBitmapHistogram(bm.desc(), counts.data(), 4), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_GetBitmapHistogram(bm.desc(), counts.data(), 0), RC_BAD_BITMAP);
    bm.desc()->Palette = palette;
    // A palette shorter than ColorCount.
    bm.desc()->ColorCount = 17;
    EXPECT_EQ(Zo_GetBitmapHistogram(bm.desc(), counts.data(), 0), RC_BAD_BITMAP);
    bm.desc()->ColorCount = 16;

    EXPECT_EQ(counts, untouched);
    EXPECT_TRUE(resources.ok({bm.desc()}));
}

TEST(GatherHistogram, ProgressRangesAndStepping) {
    Bitmap bm(5, 7, 24);
    {
        qxtest::ProgressLog log;
        Counts counts;
        ASSERT_EQ(Zo_GetBitmapHistogram(bm.desc(), counts.data(), 0), RC_SUCCESS);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
    }
    {
        // A region over rows 2..5: the range is spread over its 3 rows.
        const ZoRect rect{0, 2, 5, 5};
        ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &rect), RC_SUCCESS);
        qxtest::ProgressLog log;
        Counts counts;
        ASSERT_EQ(qx::GatherHistogram(bm.desc(), counts.data(), 0, 34, 66), RC_SUCCESS);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{34, 44, 55, 66}));
        EXPECT_EQ(histtest::total(counts), 15u);
    }
}

TEST(GatherHistogram, EmptyRegionCountsNothing) {
    Bitmap bm(9, 4, 1, ZO_ORDER_BGR, qxtest::grayRampEntries(1));
    const ZoRect outside{20, 20, 30, 30};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &outside), RC_SUCCESS);
    qxtest::ResourceCheck resources;
    qxtest::ProgressLog log;
    int r = 0;
    const Counts counts = histtest::histogramOf(bm, 0, &r);
    EXPECT_EQ(r, RC_SUCCESS);
    EXPECT_EQ(counts, Counts{});
    EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
    EXPECT_TRUE(resources.ok({bm.desc()}));
}

TEST(GatherHistogram, RefusalStopsAndReleases) {
    std::mt19937 rng(4);
    Bitmap bm(6, 4, 8, ZO_ORDER_BGR, qxtest::grayRampEntries(8));
    bm.fillRandom(rng);
    qxtest::ResourceCheck resources;
    {
        // Refused at the first report: every counter zero.
        qxtest::ProgressLog log(1, 0);
        int r = 1;
        const Counts counts = histtest::histogramOf(bm, 0, &r);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(counts, Counts{});
    }
    {
        // Refused after the second row: those two rows are counted.
        qxtest::ProgressLog log(3, -77);
        int r = 1;
        const Counts counts = histtest::histogramOf(bm, 0, &r);
        EXPECT_EQ(r, -77);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 25, 50}));
        EXPECT_EQ(histtest::total(counts), 12u);
    }
    {
        // Refused at the last report: everything counted, the refusal returned.
        qxtest::ProgressLog log(5, 3);
        int r = 1;
        const Counts counts = histtest::histogramOf(bm, 0, &r);
        EXPECT_EQ(r, 3);
        EXPECT_EQ(counts, histtest::expectedHistogram(bm, {}, 0));
    }
    EXPECT_TRUE(resources.ok({bm.desc()}));
}

TEST(GatherHistogram, RefusalBetweenReportsKeepsRowsCountedSoFar) {
    // More rows than percentages, so most rows make no report, on rows
    // counted in runs (64 and 600 wide, stored end to end), long enough for
    // the sub-histograms (and, 4200 wide, a bitmap large enough for the pair
    // table); row y holds the value y, so the counters show exactly which
    // rows were counted when the refusal came.
    constexpr int32_t kRows = 250;
    for (const int32_t kWidth : {64, 600, 4200}) {
    Bitmap bm(kWidth, kRows, 0);
    bm.fillWith([](int32_t, int32_t y) { return static_cast<uint32_t>(y); });
    qxtest::ResourceCheck resources;
    struct Case {
        uint32_t from, to;
        int refuseAt;
    };
    for (const Case c : {Case{0, 100, 2}, Case{0, 100, 37}, Case{0, 100, 101}, Case{0, 50, 20},
                         Case{0, 50, 51}, Case{10, 13, 3}}) {
        qxtest::ProgressLog log(c.refuseAt, -5);
        Counts counts;
        counts.fill(0xDEADBEEF);
        ASSERT_EQ(qx::GatherHistogram(bm.desc(), counts.data(), 0, c.from, c.to), -5)
            << c.refuseAt;
        ASSERT_EQ(log.calls().size(), static_cast<size_t>(c.refuseAt));
        // The rows done when the refused percentage was first reached.
        const int32_t refused = log.calls().back();
        int32_t done = 0;
        while (static_cast<int32_t>(c.from + done * (c.to - c.from) / kRows) != refused) ++done;
        for (int32_t v = 0; v < 256; ++v) {
            ASSERT_EQ(counts[v], v < done ? static_cast<uint32_t>(kWidth) : 0u)
                << "width " << kWidth << " refused at call " << c.refuseAt << " value " << v;
        }
    }
    EXPECT_TRUE(resources.ok({bm.desc()}));
    }
}

TEST(GatherHistogram, FailingAllocationsLeaveCountersAndResources) {
    std::mt19937 rng(6);
    Bitmap bm(20, 5, 24);
    bm.fillRandom(rng);
    const auto mask = histtest::randomMask(20, 5, rng);
    ASSERT_EQ(Zo_SetBitmapRegionMask(bm.desc(), mask.data(), 20), RC_SUCCESS);
    Counts counts;
    qxtest::ResourceCheck resources;
    const int failures = qxtest::sweepAllocationFailures(
        [&] { counts.fill(0xABCD); },
        [&] { return Zo_GetBitmapHistogram(bm.desc(), counts.data(), 1); },
        [&](int k) {
            EXPECT_EQ(counts[0], 0xABCDu) << k;
            EXPECT_TRUE(resources.ok({bm.desc()})) << k;
        });
    EXPECT_EQ(failures, 1);  // the span buffer: rows are counted in place
    EXPECT_EQ(counts, histtest::expectedHistogram(bm, mask, 1));
    EXPECT_TRUE(resources.ok({bm.desc()}));
}

}  // namespace
