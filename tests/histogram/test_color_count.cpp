// Zo_GetBitmapColorCount and its span kernels: counts against the distinct
// colours read by the test support at every depth and region shape, folded
// palette twins, indices without an entry, the ignored bits and bytes, the
// early finish, argument tests, refusals and failing allocations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame/validate.h"
#include "histogram/color_count_kernels.h"
#include "histogram_test_support.h"
#include "qx_each_isa.h"
#include "qximg.h"

namespace {

using qxtest::Bitmap;
using qxtest::Rgb;

// The count starts at 0xFEED, more than any bitmap here has pixels, so a call that returns without
// storing a count cannot pass for a right answer even where the caller leaves out result.
uint32_t colorCountOf(Bitmap &bm, int *result = nullptr) {
    uint32_t count = 0xFEEDu;
    const int r = Zo_GetBitmapColorCount(bm.desc(), &count);
    if (result) *result = r;
    return count;
}

// A palette with twins and a black entry now and then.
std::vector<uint8_t> paletteWithTwins(size_t n, std::mt19937 &rng) {
    auto colors = histtest::randomColors(n, rng);
    // Starting at 1 keeps rng() % i defined and lets each twin copy an earlier entry, which may
    // itself be a twin or black. The black draw comes second and so overrides a twin; entry 0
    // keeps its random colour.
    for (size_t i = 1; i < n; ++i) {
        if (rng() % 3 == 0) colors[i] = colors[rng() % i];
        if (rng() % 7 == 0) colors[i] = {0, 0, 0};
    }
    return qxtest::paletteEntries(colors);
}

// Each depth runs with no region, a rectangle and a random mask, and the result is held against a
// set of the colours read back pixel by pixel, so palette folding and region clipping are checked
// without the kernels.
TEST(ColorCount, MatchesDistinctShownColours) {
    std::mt19937 rng(31);
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 0, 16, 24, 32}) {
        for (int region = 0; region < 3; ++region) {
            for (int32_t width : {37, 700}) {
                std::vector<uint8_t> palette;
                // Odd depths get one entry fewer than they have index values: 3 bits gives 7
                // entries, so index 7 has none and shows black. Even depths get a full palette.
                if (bits >= 1 && bits <= 8) palette = paletteWithTwins((1u << bits) - (bits % 2), rng);
                // The masked case also stores its rows bottom-up. The mask is in display rows, so
                // a mix-up of stored and shown rows would pick the wrong pixels.
                Bitmap bm(width, 4, bits, ZO_ORDER_BGR, palette, region == 2 ? ZO_ROWS_BOTTOM_UP : 0);
                // Few distinct colours at 24 and 32 bits, so that repeats occur.
                const uint64_t range = bits <= 8 && bits > 0 ? (1u << bits) : bits == 0 ? 256
                                       : bits == 16 ? 65536 : 50;
                bm.fillWith([&](int32_t, int32_t) {
                    const uint32_t v = static_cast<uint32_t>(rng() % range);
                    // With v below 50 the largest product byte is 49 * 5 = 245, so nothing carries
                    // between bytes and each v is a colour of its own. At 32 bits the random 0xAB
                    // in the fourth byte must not split one colour into two.
                    return bits >= 24 ? v * 0x010305u + (rng() % 2 ? 0xAB000000u : 0) : v;
                });
                std::vector<uint8_t> mask;
                if (region == 1) {
                    // Right and bottom are exclusive: the mask built below marks rows 1 and 2 and
                    // columns 3 to width - 6, the same pixels as this rectangle.
                    const ZoRect rect{3, 1, width - 5, 3};
                    ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &rect), RC_SUCCESS);
                    mask.assign(static_cast<size_t>(width) * 4, 0);
                    for (int32_t y = 1; y < 3; ++y)
                        for (int32_t x = 3; x < width - 5; ++x) mask[y * width + x] = 1;
                } else if (region == 2) {
                    mask = histtest::randomMask(width, 4, rng);
                    ASSERT_EQ(Zo_SetBitmapRegionMask(bm.desc(), mask.data(), width), RC_SUCCESS);
                }
                int r = 0;
                EXPECT_EQ(colorCountOf(bm, &r), histtest::expectedColorCount(bm, mask))
                    << "bits " << bits << " region " << region << " width " << width;
                EXPECT_EQ(r, RC_SUCCESS);
            }
        }
    }
}

TEST(ColorCount, IgnoredBitsAndOrder) {
    // 16 bits: only bit 15 differs.
    Bitmap words(4, 2, 16);
    // The words alternate between 0x1234 and 0x9234; a count of 1 shows that bit 15 is left out of
    // the colour.
    words.fillWith([](int32_t x, int32_t) { return 0x1234u | (x % 2 ? 0x8000u : 0); });
    EXPECT_EQ(colorCountOf(words), 1u);
    // 32 bits: only the fourth byte differs.
    Bitmap quads(4, 2, 32);
    quads.fillWith([](int32_t x, int32_t) { return 0x030201u | (static_cast<uint32_t>(x) << 24); });
    EXPECT_EQ(colorCountOf(quads), 1u);
    // 24 bits: (1, 2, 3) and (3, 2, 1) are two colours in either order.
    for (int32_t order : {ZO_ORDER_BGR, ZO_ORDER_RGB}) {
        Bitmap triples(4, 2, 24, order);
        // Exchanging red and blue maps colours one to one, so the byte order can change which
        // colours are seen but not how many.
        triples.fillWith([](int32_t x, int32_t) { return x % 2 ? 0x030201u : 0x010203u; });
        EXPECT_EQ(colorCountOf(triples), 2u) << order;
    }
}

// Each case is a bitmap one row high with one pixel per listed index. A palette shorter than the
// depth allows leaves indices without an entry; these show black and must fold with each other and
// with a black entry, but still count when black is shown in no other way.
TEST(ColorCount, PaletteTwinsAndIndicesWithoutEntry) {
    struct Case {
        int32_t bits;
        std::vector<Rgb> palette;
        std::vector<uint32_t> indices;  // one row
        uint32_t colors;
    };
    const Rgb black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255};
    const Case cases[] = {
        {1, {black, black}, {0, 1, 1, 0}, 1},          // both entries black
        {2, {red, blue, red}, {0, 1, 2}, 2},           // twins fold
        {2, {red, blue, red}, {0, 1, 2, 3}, 3},        // index 3 shows black: a colour of its own
        {2, {red, black, blue}, {0, 2, 3}, 3},         // index 3 is black like entry 1
        {2, {red, black, blue}, {0, 1, 2, 3}, 3},
        {4, {red}, {0, 5, 9, 15}, 2},                  // all indices above 0 show black
    };
    for (const Case &c : cases) {
        Bitmap bm(static_cast<int32_t>(c.indices.size()), 1, c.bits, ZO_ORDER_BGR,
                  qxtest::paletteEntries(c.palette));
        bm.fillWith([&](int32_t x, int32_t) { return c.indices[x]; });
        EXPECT_EQ(colorCountOf(bm), c.colors) << "bits " << c.bits << " entries " << c.palette.size();
    }
}

// The progress log shows where reading stopped: a call for each new percentage as rows are read,
// then a closing 100. In a bitmap of 100 rows the percentage equals the row number, so the last
// value before 100 names the last row read.
TEST(ColorCount, EarlyFinishWhenEveryColourSeen) {
    std::mt19937 rng(32);
    {
        // Two black entries: one possible colour, finished after the first row.
        Bitmap bm(16, 50, 1, ZO_ORDER_BGR, qxtest::paletteEntries({{0, 0, 0}, {0, 0, 0}}));
        qxtest::ProgressLog log;
        EXPECT_EQ(colorCountOf(bm), 1u);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
    }
    {
        // 256 distinct entries, all used from row 3 on: finished there.
        Bitmap bm(64, 100, 8, ZO_ORDER_BGR, qxtest::grayRampEntries(8));
        // Row 3 shows indices 192 to 255, row 4 shows 0 to 63, row 5 shows 64 to 127 and row 6
        // shows 128 to 191. The 256th colour therefore turns up in row 6, which is why the log
        // goes from 6 straight to 100.
        bm.fillWith([](int32_t x, int32_t y) { return y < 3 ? 7u : static_cast<uint32_t>((x + 64 * y) % 256); });
        qxtest::ProgressLog log;
        EXPECT_EQ(colorCountOf(bm), 256u);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 100}));
    }
    {
        // Only 10 of 256 used: every row is read.
        Bitmap bm(32, 100, 8, ZO_ORDER_BGR, qxtest::grayRampEntries(8));
        bm.fillWith([&](int32_t, int32_t) { return static_cast<uint32_t>(rng() % 10); });
        qxtest::ProgressLog log;
        EXPECT_EQ(colorCountOf(bm), 10u);
        // 100 rows give the values 0 to 99, and the closing 100 makes 101 calls.
        EXPECT_EQ(log.calls().size(), 101u);
        EXPECT_EQ(log.calls().back(), 100);
    }
    {
        // Three entries, none black, and index 3: four possible colours.
        Bitmap bm(4, 9, 2, ZO_ORDER_BGR, qxtest::paletteEntries({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));
        // The four columns hold indices 0 to 3, so the first row already shows the three entries
        // and the black of index 3, and the other eight rows need not be read.
        bm.fillWith([](int32_t x, int32_t) { return static_cast<uint32_t>(x); });
        qxtest::ProgressLog log;
        EXPECT_EQ(colorCountOf(bm), 4u);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
    }
}

TEST(ColorCount, RegionsOfOnePixelAndOfNone) {
    std::mt19937 rng(33);
    Bitmap bm(12, 6, 24);
    bm.fillRandom(rng);
    const ZoRect one{5, 2, 6, 3};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &one), RC_SUCCESS);
    EXPECT_EQ(colorCountOf(bm), 1u);

    // This rectangle lies wholly outside the 12 x 6 bitmap. An empty region is no error: the count
    // is stored as 0 and progress still runs from 0 to 100.
    const ZoRect none{20, 20, 30, 30};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bm.desc(), &none), RC_SUCCESS);
    qxtest::ProgressLog log;
    int r = 0;
    EXPECT_EQ(colorCountOf(bm, &r), 0u);
    EXPECT_EQ(r, RC_SUCCESS);
    EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
}

TEST(ColorCount, OtherDepthsCountNothing) {
    // No bitmap of 12 bits passes the bitmap test; the kernels count nothing.
    qx::ColorKeyPlan plan;
    qx::makeColorKeyPlan(plan, 12, nullptr, 0);
    EXPECT_EQ(plan.Layout, qx::ColorKeyLayout::None);
    // 2097152 bytes are 2^24 bits, one for each possible 24-bit colour.
    EXPECT_EQ(qx::colorSetBytes(12), 2097152u);
    // 40 pixels of 12 bits take 60 bytes, so the span would lie within the row even if a kernel
    // did read it.
    std::vector<uint8_t> row(64, 0x5A), seen(qx::colorSetBytes(12), 0);
    EXPECT_EQ(qx::markSpan(plan, row.data(), 0, 40, seen.data()), 0u);
    EXPECT_EQ(qx::markSpanPlain(plan, row.data(), 0, 40, seen.data()), 0u);
}

TEST(ColorCount, ArgumentTestsAndRefusals) {
    std::mt19937 rng(34);
    // Half the 16 entries used: every row is read.
    Bitmap bm(10, 8, 4, ZO_ORDER_BGR, qxtest::grayRampEntries(4));
    bm.fillWith([&](int32_t, int32_t) { return static_cast<uint32_t>(rng() % 8); });
    BitmapDescriptor unallocated{};
    Zo_InitBitmapDescriptor(&unallocated, 4, 4, 24);
    qxtest::ResourceCheck resources;
    // The 77 must survive every failing call below: the count is written on success only.
    uint32_t count = 77;
    // Both arguments are bad here, and the bitmap's error wins, which fixes the order of the
    // tests.
    EXPECT_EQ(Zo_GetBitmapColorCount(nullptr, nullptr), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_GetBitmapColorCount(&unallocated, &count), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_GetBitmapColorCount(bm.desc(), nullptr), RC_BAD_PARAMETER);
    bm.desc()->ColorCount = 17;  // more entries than the palette holds
    EXPECT_EQ(Zo_GetBitmapColorCount(bm.desc(), &count), RC_BAD_BITMAP);
    // The true entry count has to be back before the refusal runs, or they would stop at the
    // bitmap test and never report progress.
    bm.desc()->ColorCount = 16;
    EXPECT_EQ(count, 77u);
    // Eight rows and the closing 100 make nine calls, so these refuse the first, one in the middle
    // and the last. The callback's own value comes back as the result.
    for (int refuseAt : {1, 4, 9}) {
        qxtest::ProgressLog log(refuseAt, -5);
        EXPECT_EQ(Zo_GetBitmapColorCount(bm.desc(), &count), -5) << refuseAt;
        EXPECT_EQ(count, 77u);
    }
    {
        // A refusal of the early finish's 100.
        Bitmap two(4, 3, 1, ZO_ORDER_BGR, qxtest::grayRampEntries(1));
        two.fillWith([](int32_t x, int32_t) { return static_cast<uint32_t>(x % 2); });
        // The single row read shows both colours, so call 2 is the closing 100. Refusing it with 0
        // must return 0 and leave the count unwritten, although counting had finished.
        qxtest::ProgressLog log(2, 0);
        EXPECT_EQ(Zo_GetBitmapColorCount(two.desc(), &count), 0);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
        EXPECT_EQ(count, 77u);
    }
    EXPECT_TRUE(resources.ok({bm.desc()}));
}

TEST(ColorCount, FailingAllocationsReleaseEverything) {
    std::mt19937 rng(35);
    for (int32_t bits : {8, 24}) {
        Bitmap bm(10, 4, bits, ZO_ORDER_BGR, bits == 8 ? qxtest::grayRampEntries(8) : std::vector<uint8_t>{});
        bm.fillRandom(rng);
        const auto mask = histtest::randomMask(10, 4, rng);
        // The region is set before the resource check is taken, so what it holds belongs to the
        // starting state and does not look like a leak.
        ASSERT_EQ(Zo_SetBitmapRegionMask(bm.desc(), mask.data(), 10), RC_SUCCESS);
        uint32_t count = 0;
        qxtest::ResourceCheck resources;
        // The count is reset to 55 before each attempt. The bitmap has only 40 pixels, so 55 can
        // never be a true count, and finding it afterwards proves that a failed call stored
        // nothing.
        const int failures = qxtest::sweepAllocationFailures(
            [&] { count = 55; }, [&] { return Zo_GetBitmapColorCount(bm.desc(), &count); },
            [&](int k) {
                EXPECT_EQ(count, 55u) << k;
                EXPECT_TRUE(resources.ok({bm.desc()})) << k;
            });
        EXPECT_EQ(failures, 2);  // bit set, spans
        EXPECT_EQ(count, histtest::expectedColorCount(bm, mask));
        EXPECT_TRUE(resources.ok({bm.desc()}));
    }
}

TEST(ColorCountKernels, FastFormMatchesPlainForm) {
    qxtest::forEachIsa([] {
    std::mt19937 rng(36);
    // One palette of 200 entries serves all depths; at 8 bits it leaves indices 200 to 255 without
    // an entry.
    const auto entries = paletteWithTwins(200, rng);
    // The widths include a single pixel, lengths on both sides of 256 and odd lengths that leave a
    // remainder after any even-sized group.
    const int32_t widths[] = {1, 13, 255, 256, 777, 2049};
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32}) {
        qx::ColorKeyPlan plan;
        qx::makeColorKeyPlan(plan, bits, entries.data(), 200);
        const size_t setBytes = qx::colorSetBytes(bits);
        for (int32_t width : widths) {
            // Random, uniform, few values, runs of one pixel (its bytes
            // repeated every pixel, so groups of repeats and new keys mix).
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<uint8_t> row(qx::packedBytes(width, bits));
                const uint8_t fillByte = static_cast<uint8_t>(rng());
                for (auto &b : row)
                    b = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? fillByte
                                                                  : static_cast<uint8_t>(rng() % 3);
                if (kind == 3) {
                    // Below 8 bits the pattern repeats by single bytes, each holding one or more
                    // pixels or parts of them; from 8 bits on it repeats by whole pixels, such as
                    // 3 bytes at 24 bits.
                    const size_t pixelBytes = bits >= 8 ? static_cast<size_t>(bits / 8) : 1;
                    for (size_t at = 0; at < row.size();) {
                        uint8_t pixel[4];
                        for (auto &b : pixel) b = static_cast<uint8_t>(rng());
                        const size_t run = 1 + rng() % 30;
                        for (size_t i = 0; i < run * pixelBytes && at < row.size(); ++i, ++at) {
                            row[at] = pixel[i % pixelBytes];
                        }
                    }
                }
                std::vector<uint8_t> plainSeen(setBytes), fastSeen;
                // Scattered bits are set beforehand so that spans meet colours already marked as
                // well as new ones. Both forms must start from the same set, hence the copy.
                for (size_t i = 0; i < setBytes; i += 1 + rng() % 64) plainSeen[i] = static_cast<uint8_t>(rng());
                fastSeen = plainSeen;
                // The sets are not cleared between trials, so later spans also run over marks left
                // by earlier ones.
                for (int trial = 0; trial < 3; ++trial) {
                    const int32_t s = trial == 0 ? 0 : static_cast<int32_t>(rng() % width);
                    // The end lies between s + 1 and width, so a span is never empty: with width
                    // 13 and s = 12 it can only be 13.
                    const int32_t e = trial == 0 ? width : s + 1 + static_cast<int32_t>(rng() % (width - s));
                    ASSERT_EQ(qx::markSpanPlain(plan, row.data(), s, e, plainSeen.data()),
                              qx::markSpan(plan, row.data(), s, e, fastSeen.data()))
                        << "bits " << bits << " span " << s << ".." << e << " kind " << kind;
                    // Equal return values alone could hide marks put in the wrong place, so the
                    // whole sets are compared too.
                    ASSERT_EQ(plainSeen, fastSeen) << "bits " << bits << " kind " << kind;
                }
            }
        }
    }
    });
}

}  // namespace
