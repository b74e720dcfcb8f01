// Zo_HistoEqualizeBitmap, Zo_StretchBitmapIntensity, Zo_HistoContrastBitmap:
// the palette path and the row path, the two progress stages, the cases that
// leave the bitmap unchanged, argument tests, refusals and failing
// allocations, with nothing leaked or locked afterwards.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "histogram/adjustment_tables.h"
#include "histogram_test_support.h"
#include "qximg.h"

namespace {

using histtest::Counts;
using qxtest::Bitmap;
using qxtest::Rgb;
using Table = std::array<uint8_t, 256>;

// Pairs one public operation with an independent way to get the table it should apply, so every
// test can loop over the same list. The counts reach the table function by value, so a builder
// works on its own copy and the caller's histogram stays as it was.
struct Adjustment {
    const char *name;
    std::function<int(BitmapDescriptor *)> run;
    // The table the operation should build from a luminance histogram and
    // area; false when it leaves the bitmap unchanged.
    std::function<bool(Counts, uint64_t, Table &)> table;
};

// Each contrast amount appears twice, in the call and in the table builder, and the two must stay
// equal. The contrast entries report a table for any histogram, while equalize and stretch pass on
// the builder's own answer.
const Adjustment kAdjustments[] = {
    {"equalize", [](BitmapDescriptor *b) { return Zo_HistoEqualizeBitmap(b); },
     [](Counts c, uint64_t area, Table &t) { return qx::buildEqualizeTable(c.data(), area, t.data()); }},
    {"stretch", [](BitmapDescriptor *b) { return Zo_StretchBitmapIntensity(b); },
     [](Counts c, uint64_t, Table &t) { return qx::buildStretchTable(c.data(), t.data()); }},
    {"contrast+700", [](BitmapDescriptor *b) { return Zo_HistoContrastBitmap(b, 700); },
     [](Counts c, uint64_t, Table &t) { qx::buildContrastTable(c.data(), 700, t.data()); return true; }},
    {"contrast-400", [](BitmapDescriptor *b) { return Zo_HistoContrastBitmap(b, -400); },
     [](Counts c, uint64_t, Table &t) { qx::buildContrastTable(c.data(), -400, t.data()); return true; }},
};

// Pixels of a narrow luminance range, so that every table changes something.
void fillNarrow(Bitmap &bm, std::mt19937 &rng) {
    // Blue lies in 60..149, green in 70..129 and red in 50..149, packed with blue in the low byte.
    // In a ZO_ORDER_RGB bitmap the low byte is red, so the red and blue ranges swap but stay
    // narrow.
    bm.fillWith([&](int32_t, int32_t) {
        const uint32_t b = 60 + rng() % 90, g = 70 + rng() % 60, r = 50 + rng() % 100;
        return b | (g << 8) | (r << 16);
    });
}

// The expected table comes from the test support's own histogram of the masked pixels, taken
// before the run. Building it afterwards would measure colours that are already mapped.
TEST(HistogramAdjustments, RowPathMapsComponentsInsideRegion) {
    std::mt19937 rng(21);
    for (const Adjustment &a : kAdjustments) {
        for (int32_t order : {ZO_ORDER_BGR, ZO_ORDER_RGB}) {
            Bitmap bm(23, 6, 24, order);
            fillNarrow(bm, rng);
            const auto mask = histtest::randomMask(23, 6, rng);
            ASSERT_EQ(Zo_SetBitmapRegionMask(bm.desc(), mask.data(), 23), RC_SUCCESS);
            const auto before = histtest::colorsOf(bm);
            uint64_t area = 0;
            Zo_GetRegionArea(bm.desc(), &area);
            Table table{};
            // Only the equalize entry uses the area. The assertion makes sure there is a real
            // table to compare with, not the zeroed one.
            ASSERT_TRUE(a.table(histtest::expectedHistogram(bm, before, mask, 0), area, table));

            qxtest::ResourceCheck resources;
            ASSERT_EQ(a.run(bm.desc()), RC_SUCCESS) << a.name;
            EXPECT_TRUE(resources.ok({bm.desc()}));
            const auto after = histtest::colorsOf(bm);
            for (int32_t y = 0; y < 6; ++y) {
                for (int32_t x = 0; x < 23; ++x) {
                    const Rgb was = before[y * 23 + x];
                    // The table is built from luminance but looked up once per component, so red,
                    // green and blue each go through it separately. Pixels outside the mask must
                    // keep their exact colour.
                    const Rgb want = histtest::inside(mask, 23, x, y)
                                         ? Rgb{table[was.r], table[was.g], table[was.b]} : was;
                    ASSERT_EQ(after[y * 23 + x], want) << a.name << " at " << x << "," << y;
                }
            }
        }
    }
}

// Without a region every pixel may change alike, so it is enough to map the palette and leave the
// stored indices alone. Since entry i starts as (i, i, i), it must end with table[i] in its
// components.
TEST(HistogramAdjustments, PalettePathChangesOnlyEntries) {
    std::mt19937 rng(22);
    for (const Adjustment &a : kAdjustments) {
        Bitmap bm(17, 5, 0);  // 8-bit gray: entry i shows (i, i, i)
        bm.fillWith([&](int32_t, int32_t) { return 90 + rng() % 50; });
        const auto pixels = bm.allRows();
        Table table{};
        // The empty mask stands for the whole bitmap, so the area is simply 17 * 5 = 85 pixels.
        ASSERT_TRUE(a.table(histtest::expectedHistogram(bm, {}, 0), 17 * 5, table));

        qxtest::ProgressLog log;
        ASSERT_EQ(a.run(bm.desc()), RC_SUCCESS) << a.name;
        EXPECT_EQ(bm.allRows(), pixels) << a.name;
        const auto entries = bm.paletteBytes();
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(entries[4 * i], table[i]) << a.name << " entry " << i;
            ASSERT_EQ(entries[4 * i + 2], table[i]) << a.name << " entry " << i;
        }
        // Gathering spreads 0..50 over the 5 rows, 10 per row. The palette is then changed in one
        // step, so the second stage reports only its ends, 51 and 100.
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 51, 100})) << a.name;
    }
}

// The region leaves out column 3, so changing the palette would also alter pixels outside it; the
// second stage has to go row by row and report each row.
TEST(HistogramAdjustments, ProgressRunsThroughBothStages) {
    Bitmap bm(4, 10, 0);
    bm.fillWith([](int32_t x, int32_t y) { return static_cast<uint32_t>(40 + 10 * x + y); });
    const ZoRect rect{0, 0, 3, 10};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &rect), RC_SUCCESS);
    qxtest::ProgressLog log;
    ASSERT_EQ(Zo_HistoContrastBitmap(bm.desc(), 300), RC_SUCCESS);
    // With 10 rows the gathering advances 5 per row. The application runs from 51 to 100, rounded
    // down: after one row 51 + 49 / 10 gives 55, after two 51 + 98 / 10 gives 60.
    EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50,
                                                 51, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
}

TEST(HistogramAdjustments, SingleLuminanceValue) {
    // (50, 60, 40) has luminance 55.
    Bitmap bm(5, 3, 24);
    bm.fill(40 | (60 << 8) | (50 << 16));
    {
        qxtest::ProgressLog log;
        ASSERT_EQ(Zo_StretchBitmapIntensity(bm.desc()), RC_SUCCESS);
        EXPECT_EQ(bm.color(2, 1), (Rgb{50, 60, 40}));
        EXPECT_EQ(log.calls().back(), 50);  // nothing applied
    }
    // All 15 pixels share luminance 55, so the running count is 0 below 55 and complete from there
    // on. Red 50 and blue 40 therefore map to 0 and green 60 to 255. This relies on the stretch
    // above having left the colour alone.
    ASSERT_EQ(Zo_HistoEqualizeBitmap(bm.desc()), RC_SUCCESS);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(bm.color(x, y), (Rgb{0, 255, 0}));
}

TEST(HistogramAdjustments, EmptyRegionLeavesBitmapUnchanged) {
    std::mt19937 rng(23);
    Bitmap bm(8, 4, 24);
    fillNarrow(bm, rng);
    // The rectangle begins beyond both the width of 8 and the height of 4, so it shares no pixel
    // with the bitmap. That is a success with nothing to do, not an error.
    const ZoRect outside{10, 10, 12, 12};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &outside), RC_SUCCESS);
    const auto pixels = bm.allRows();
    for (const Adjustment &a : kAdjustments) {
        qxtest::ResourceCheck resources;
        EXPECT_EQ(a.run(bm.desc()), RC_SUCCESS) << a.name;
        EXPECT_EQ(bm.allRows(), pixels) << a.name;
        EXPECT_TRUE(resources.ok({bm.desc()}));
    }
}

TEST(HistogramAdjustments, ArgumentTests) {
    BitmapDescriptor unallocated{};
    Zo_InitBitmapDescriptor(&unallocated, 4, 4, 24);
    // The contrast amount is tested before the bitmap: with a null bitmap, 1001 gives the
    // parameter error while 1000, still within the inclusive limits, gets as far as the bitmap
    // error.
    EXPECT_EQ(Zo_HistoContrastBitmap(nullptr, 1001), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_HistoContrastBitmap(nullptr, -1001), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_HistoContrastBitmap(nullptr, 1000), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_HistoContrastBitmap(nullptr, -1000), RC_BAD_BITMAP);
    // Two bits per pixel give a palette of 4 entries, so the ColorCount of 5 set below claims one
    // more than there is.
    Bitmap bm(4, 4, 2, ZO_ORDER_BGR, qxtest::grayRampEntries(2));
    qxtest::ResourceCheck resources;
    for (const Adjustment &a : kAdjustments) {
        EXPECT_EQ(a.run(nullptr), RC_BAD_BITMAP) << a.name;
        EXPECT_EQ(a.run(&unallocated), RC_BAD_BITMAP) << a.name;
    }
    // A palette shorter than ColorCount.
    bm.desc()->ColorCount = 5;
    for (const Adjustment &a : kAdjustments) EXPECT_EQ(a.run(bm.desc()), RC_BAD_BITMAP) << a.name;
    bm.desc()->ColorCount = 4;
    EXPECT_TRUE(resources.ok({bm.desc()}));
}

// The region spans all 4 rows, so gathering makes 5 reports, 0, 12, 25, 37 and 50, and the sixth
// call is the first of the second stage. The call numbers given to the logs depend on this height.
TEST(HistogramAdjustments, RefusalsStopAtTheirStage) {
    std::mt19937 rng(24);
    for (const Adjustment &a : kAdjustments) {
        Bitmap bm(6, 4, 24);
        fillNarrow(bm, rng);
        const ZoRect rect{1, 0, 6, 4};
        ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &rect), RC_SUCCESS);
        const auto pixels = bm.allRows();
        qxtest::ResourceCheck resources;
        {
            // Refused at the last report of the gathering: nothing changed.
            qxtest::ProgressLog log(5, 0);
            EXPECT_EQ(a.run(bm.desc()), 0) << a.name;
            EXPECT_EQ(log.calls().back(), 50);
            EXPECT_EQ(bm.allRows(), pixels) << a.name;
        }
        {
            // Refused at 51, the first report of the application.
            qxtest::ProgressLog log(6, 9);
            // The report at 51 comes before any row is written, so a refusal there still leaves
            // the pixels intact. The value given by the refusal, here 9, is what the operation
            // returns.
            EXPECT_EQ(a.run(bm.desc()), 9) << a.name;
            EXPECT_EQ(log.calls().back(), 51);
            EXPECT_EQ(bm.allRows(), pixels) << a.name;
        }
        EXPECT_TRUE(resources.ok({bm.desc()}));
    }
}

TEST(HistogramAdjustments, FailingAllocationsLeaveBitmapAndResources) {
    std::mt19937 rng(25);
    for (const Adjustment &a : kAdjustments) {
        // The two depths cover both ways of applying a table: 24 bits with a mask goes through the
        // rows, 4 bits without a region through the palette.
        for (int32_t bits : {24, 4}) {
            Bitmap bm(9, 5, bits, ZO_ORDER_BGR, bits == 4 ? qxtest::grayRampEntries(4)
                                                          : std::vector<uint8_t>{});
            if (bits == 24) {
                fillNarrow(bm, rng);
                const auto mask = histtest::randomMask(9, 5, rng);
                ASSERT_EQ(Zo_SetBitmapRegionMask(bm.desc(), mask.data(), 9), RC_SUCCESS);
            } else {
                // Indices 5..10 out of 0..15 leave room at both ends of the ramp, so each
                // adjustment has something to change.
                bm.fillWith([&](int32_t, int32_t) { return 5 + rng() % 6; });
            }
            const auto pixels = bm.allRows();
            const auto entries = bm.paletteBytes();
            qxtest::ResourceCheck resources;
            // The setup step is empty because a failed try must leave the bitmap as it was; the
            // next try starts from the same pixels and entries without a reset.
            const int failures = qxtest::sweepAllocationFailures(
                [] {}, [&] { return a.run(bm.desc()); },
                [&](int k) {
                    // Pixels and palette are both compared after each failure, since which of them
                    // the operation would change depends on the depth.
                    EXPECT_EQ(bm.allRows(), pixels) << a.name << " k " << k;
                    EXPECT_EQ(bm.paletteBytes(), entries) << a.name << " k " << k;
                    EXPECT_TRUE(resources.ok({bm.desc()})) << a.name << " k " << k;
                });
            EXPECT_GE(failures, 3) << a.name;  // two buffers, then the gathering's span buffer
            // The last try succeeded and changed the bitmap.
            EXPECT_TRUE(bm.allRows() != pixels || bm.paletteBytes() != entries) << a.name;
            EXPECT_TRUE(resources.ok({bm.desc()}));
        }
    }
}

}  // namespace
