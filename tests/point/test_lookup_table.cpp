// The lookup-table engine: the palette path (channels, progress, missing or
// short palettes), the row path (channels, depths, regions, aligned edges,
// refusals), and release of everything on every path.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

#include "point/lookup_table.h"
#include "point_support.h"
#include "qxtest.h"

namespace {

using pointtest::mapRgb;
using qxtest::Bitmap;
using qxtest::Rgb;

// With a nonzero x every entry differs from its index, so a byte that was skipped shows up as
// unchanged. 0xFF is the inversion table, as i ^ 255 is 255 - i.
std::vector<uint8_t> xorTable(uint8_t x) {
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i ^ x);
    return t;
}

// Draws from the caller's generator, so these colours and a later random fill both follow from the
// one seed. Within the braces the three draws are made from left to right, which keeps the colours
// the same with every compiler.
std::vector<Rgb> randomColours(std::mt19937 &rng, int n) {
    std::vector<Rgb> c;
    for (int i = 0; i < n; ++i)
        c.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng())});
    return c;
}

// Channel 0 stands for all three colours and 1 to 3 for a single one. Entries are stored as blue,
// green, red and a reserved byte, hence the offsets 2, 1, 0 when colours are read back and the
// separate check of offset 3.
TEST(PointLookupTable, PalettePathMapsTheSelectedBytesOfEveryEntry) {
    std::mt19937 rng(1);
    auto entries = qxtest::paletteEntries(randomColours(rng, 16));
    for (size_t i = 3; i < entries.size(); i += 4) entries[i] = 77;  // reserved bytes
    const auto table = xorTable(0x5A);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        Bitmap bitmap(9, 3, 4, ZO_ORDER_BGR, entries);
        bitmap.fillRandom(rng);
        const auto before = bitmap.paletteBytes();
        const auto pixels = bitmap.allRows();
        // Created after the bitmap, so what the bitmap itself holds is part of the starting state.
        qxtest::ResourceCheck resources;
        ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), channel, 0, 100), RC_SUCCESS);
        EXPECT_TRUE(resources.ok({bitmap.desc()}));
        const auto after = bitmap.paletteBytes();
        ASSERT_EQ(after.size(), before.size());
        for (size_t e = 0; e < 16; ++e) {
            const Rgb old{before[4 * e + 2], before[4 * e + 1], before[4 * e]};
            const Rgb want = mapRgb(old, table.data(), channel);
            EXPECT_EQ((Rgb{after[4 * e + 2], after[4 * e + 1], after[4 * e]}), want)
                << "channel " << channel << " entry " << e;
            EXPECT_EQ(after[4 * e + 3], before[4 * e + 3]);
        }
        EXPECT_EQ(bitmap.allRows(), pixels) << "the palette path never touches pixels";
    }
}

// Mapping just the red channel to 255 turns the gray entry (i, i, i) into (255, i, i). The palette
// of a gray bitmap is thus free to stop being gray when the whole bitmap is changed.
TEST(PointLookupTable, PalettePathOfAGrayBitmapTintsItsPalette) {
    Bitmap bitmap(4, 4, 0);
    const std::vector<uint8_t> table(256, 255);
    ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), 1, 0, 100), RC_SUCCESS);
    const auto entries = bitmap.paletteBytes();
    ASSERT_EQ(entries.size(), 1024u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[4 * i + 2], 255);
        EXPECT_EQ(entries[4 * i + 1], i);
        EXPECT_EQ(entries[4 * i + 0], i);
    }
}

// The start of the range is reported before the entries change and the end after it. A refusal at
// the first call leaves the palette alone, while one at the second returns the callback's 7 with
// the new palette already in place. A range of 40 to 40 gives one call, not two. In refuseAt, 0
// means that no call is refused.
TEST(PointLookupTable, PalettePathReportsItsRangeAsOneRow) {
    struct Case {
        int32_t from, to;
        int refuseAt;
        int32_t refusal;
        int result;
        std::vector<int32_t> calls;
        bool changed;
    } cases[] = {
        {0, 100, 0, 0, RC_SUCCESS, {0, 100}, true},
        {0, 100, 1, 0, 0, {0}, false},
        {0, 100, 2, 7, 7, {0, 100}, true},
        {51, 100, 0, 0, RC_SUCCESS, {51, 100}, true},
        {40, 40, 0, 0, RC_SUCCESS, {40}, true},
    };
    const auto table = xorTable(0xFF);
    for (const Case &c : cases) {
        Bitmap bitmap(3, 3, 0);
        const auto before = bitmap.paletteBytes();
        // Lives for one case only, so the calls of one case are not mixed with those of the next
        // and no log is left for the call after the loop.
        qxtest::ProgressLog log(c.refuseAt, c.refusal);
        EXPECT_EQ(qx::applyTable(bitmap.desc(), table.data(), 0, c.from, c.to), c.result);
        EXPECT_EQ(log.calls(), c.calls);
        EXPECT_EQ(bitmap.paletteBytes() != before, c.changed);
    }
    // Without a callback the palette path simply succeeds.
    Bitmap bitmap(3, 3, 0);
    EXPECT_EQ(qx::applyTable(bitmap.desc(), table.data(), 0, 0, 100), RC_SUCCESS);
    // The first byte of entry 0 was 0, and 0 ^ 255 is 255, so the table was applied.
    EXPECT_EQ(bitmap.paletteBytes()[0], 255);
}

// A palette that is absent or shorter than the colour count must be refused before anything is
// written; otherwise entries past its end would be read and changed. The refusal also has to come
// before the first progress call, which is why one log watches the whole test.
TEST(PointLookupTable, PalettePathNeedsTheWholePalette) {
    const auto table = xorTable(1);
    qxtest::ProgressLog log;
    Bitmap noPalette(4, 4, 4);
    ASSERT_EQ(noPalette.desc()->Palette, 0u);
    EXPECT_EQ(qx::applyTable(noPalette.desc(), table.data(), 0, 0, 100), RC_BAD_BITMAP);

    Bitmap bitmap(4, 4, 8, ZO_ORDER_BGR, qxtest::grayRampEntries(4));
    const auto before = bitmap.paletteBytes();
    // The copy refers to the same palette as the real bitmap, so a partial write through it would
    // appear in the comparison below.
    BitmapDescriptor claimsMore = *bitmap.desc();
    claimsMore.ColorCount = 200;  // the palette holds 16
    EXPECT_EQ(qx::applyTable(&claimsMore, table.data(), 0, 0, 100), RC_BAD_BITMAP);
    EXPECT_EQ(bitmap.paletteBytes(), before);
    EXPECT_TRUE(log.calls().empty()) << "refused before any progress";

    EXPECT_EQ(qx::applyTable(nullptr, table.data(), 0, 0, 100), RC_BAD_BITMAP);
    BitmapDescriptor unallocated = *bitmap.desc();
    unallocated.Flags = 0;
    EXPECT_EQ(qx::applyTable(&unallocated, table.data(), 0, 0, 100), RC_BAD_BITMAP);
}

// Runs both byte orders with each channel, because the channel number names a colour and the byte
// it stands for moves with the order. The region is a scattered pattern: row 0 leaves out x = 0,
// 3, 6 and row 1 leaves out x = 1, 4, 7, so the engine has to handle runs of two pixels.
TEST(PointLookupTable, RowPathMapsTheChannelsOfDirectColourInsideTheRegion) {
    std::mt19937 rng(2);
    const auto table = xorTable(0xA5);
    auto inside = [](int32_t x, int32_t y) { return (x + 2 * y) % 3 != 0; };
    for (int32_t bits : {24, 32}) {
        for (int32_t order : {ZO_ORDER_RGB, ZO_ORDER_BGR}) {
            for (uint32_t channel = 0; channel < 4; ++channel) {
                for (bool region : {false, true}) {
                    Bitmap bitmap(13, 5, bits, order);
                    bitmap.fillRandom(rng);
                    if (region) pointtest::setRegionMask(bitmap, inside);
                    const auto before = pointtest::colours(bitmap);
                    std::vector<uint32_t> fourth;
                    // Keeps the byte above the colour. For 32-bit pixels it has to survive the
                    // mapping; for 24-bit pixels the shift leaves 0 on both sides of the
                    // comparison.
                    for (int y = 0; y < 5; ++y)
                        for (int x = 0; x < 13; ++x) fourth.push_back(bitmap.get(x, y) >> 24);
                    ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), channel, 0, 100),
                              RC_SUCCESS);
                    const auto after = pointtest::colours(bitmap);
                    // The index i runs along with x and y in the row order in which the pixels
                    // were collected.
                    for (int y = 0, i = 0; y < 5; ++y) {
                        for (int x = 0; x < 13; ++x, ++i) {
                            const bool changes = !region || inside(x, y);
                            const Rgb want =
                                changes ? mapRgb(before[i], table.data(), channel) : before[i];
                            ASSERT_EQ(after[i], want)
                                << bits << " bits, order " << order << ", channel " << channel
                                << ", region " << region << " at " << x << "," << y;
                            ASSERT_EQ(bitmap.get(x, y) >> 24, fourth[i]);
                        }
                    }
                }
            }
        }
    }
}

// There is no palette to change at 16 bits, so the row path is taken without a region. A 5-bit
// field is widened to a byte, mapped, and cut to five bits again: field 0 becomes 0 ^ 0x3C = 60,
// is stored as 7 and reads back as 57.
TEST(PointLookupTable, SixteenBitsTakeTheRowPathWithWidenedFields) {
    std::mt19937 rng(3);
    const auto table = xorTable(0x3C);
    auto widen = [](int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    for (uint32_t channel : {0u, 2u}) {
        Bitmap bitmap(7, 3, 16);
        bitmap.fillRandom(rng);
        const auto before = pointtest::colours(bitmap);
        ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), channel, 0, 100), RC_SUCCESS);
        const auto after = pointtest::colours(bitmap);
        for (size_t i = 0; i < before.size(); ++i) {
            const Rgb m = mapRgb(before[i], table.data(), channel);
            // Channels that were not selected come through this unchanged, because their bytes
            // were already widened fields and cutting and widening them again gives the same byte.
            const Rgb want{widen(m.r >> 3), widen(m.g >> 3), widen(m.b >> 3)};
            ASSERT_EQ(after[i], want) << "pixel " << i;
        }
    }
}

// The region keeps the palette fixed, so results are stored as intensities. With channel 0 all
// three colours stay equal and the pixel is simply table[v]: 16 becomes 16 ^ 0x77 = 103. With
// channel 1 the same pixel becomes the colour (103, 16, 16), which has no gray of its own and is
// reduced to its luminance.
TEST(PointLookupTable, GrayBitmapWithRegionIsWrittenBackAsIntensities) {
    std::mt19937 rng(4);
    const auto table = xorTable(0x77);
    for (uint32_t channel : {0u, 1u, 3u}) {
        Bitmap bitmap(11, 6, 0);
        bitmap.fillRandom(rng);
        pointtest::setRegion(bitmap, 2, 1, 9, 5);
        const auto palette = bitmap.paletteBytes();
        std::vector<uint32_t> before;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x) before.push_back(bitmap.get(x, y));
        ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), channel, 0, 100), RC_SUCCESS);
        EXPECT_EQ(bitmap.paletteBytes(), palette);
        for (int y = 0, i = 0; y < 6; ++y) {
            for (int x = 0; x < 11; ++x, ++i) {
                const uint8_t v = static_cast<uint8_t>(before[i]);
                uint32_t want = v;
                // Right and bottom edges are exclusive: columns 2 to 8 and rows 1 to 4 change.
                if (x >= 2 && x < 9 && y >= 1 && y < 5) {
                    want = channel == 0
                               ? table[v]
                               : pointtest::luminance(mapRgb(Rgb{v, v, v}, table.data(), channel));
                }
                ASSERT_EQ(bitmap.get(x, y), want) << "channel " << channel << " at " << x << "," << y;
            }
        }
    }
}

// Each pixel inside is looked up, mapped as a colour and replaced by the index of the nearest
// entry. Mapping the index itself would be wrong, and the reversed ramp shows it: index 10 holds
// gray 245, which inverts to gray 10, and that is found at index 245.
TEST(PointLookupTable, PaletteBitmapWithRegionKeepsItsPaletteAndMatchesColours) {
    std::mt19937 rng(5);
    const auto table = xorTable(0xFF);
    struct Case {
        int32_t bits;
        int colours;  // random colours, or 0 for the reversed gray ramp (gray kind 2)
        ZoRect rect;
    } cases[] = {
        {4, 16, {3, 1, 10, 4}},
        {8, 40, {0, 0, 5, 2}},
        {8, 0, {2, 1, 29, 3}},
        {1, 2, {13, 0, 20, 3}},  // left edge inside a byte: pixels 8..12 read, not stored
    };
    for (const Case &c : cases) {
        const auto entries = c.colours ? qxtest::paletteEntries(randomColours(rng, c.colours))
                                       : qxtest::grayRampEntries(8, true);
        Bitmap bitmap(30, 4, c.bits, ZO_ORDER_BGR, entries);
        if (c.colours == 0) {
            // Makes sure that the reversed ramp is really recognised as gray, so that this case
            // tests a gray palette whose indices are not intensities.
            ASSERT_EQ(Zo_GetGrayKind(bitmap.desc()), 2);
        }
        bitmap.fillRandom(rng);
        pointtest::setRegion(bitmap, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        const auto before = pointtest::colours(bitmap);
        std::vector<uint32_t> indices;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 30; ++x) indices.push_back(bitmap.get(x, y));
        ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), 0, 0, 100), RC_SUCCESS);
        EXPECT_EQ(bitmap.paletteBytes(), entries);
        for (int y = 0, i = 0; y < 4; ++y) {
            for (int x = 0; x < 30; ++x, ++i) {
                // Outside the rectangle the old index is expected, not merely an index of the same
                // colour. This catches neighbours damaged when several pixels share a byte.
                const bool in = x >= c.rect.left && x < c.rect.right && y >= c.rect.top &&
                                y < c.rect.bottom;
                const uint32_t want =
                    in ? pointtest::nearestEntry(entries, mapRgb(before[i], table.data(), 0))
                       : indices[i];
                ASSERT_EQ(bitmap.get(x, y), want) << c.bits << " bits at " << x << "," << y;
            }
        }
    }
}

// One call at the start and one after each row, at from + (to - from) * rows done / rows, cut to
// whole numbers. For 51 to 100 the first row gives 51 + 4.9, so 55, and the second 51 + 9.8, so
// 60. The last row lands exactly on the end of the range.
TEST(PointLookupTable, RowPathProgressAndRefusal) {
    const auto table = xorTable(0xFF);
    {
        Bitmap bitmap(4, 10, 24);
        qxtest::ProgressLog log;
        ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), 0, 0, 100), RC_SUCCESS);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    }
    {
        Bitmap bitmap(4, 10, 24);
        qxtest::ProgressLog log;
        ASSERT_EQ(qx::applyTable(bitmap.desc(), table.data(), 0, 51, 100), RC_SUCCESS);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{51, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
    }
    Bitmap bitmap(4, 10, 24);
    qxtest::ResourceCheck resources;
    // The first call is the start, so the fourth reports 30 after three rows. Refusing there stops
    // the work but does not undo it: rows 0 to 2 are inverted to white and the other seven stay
    // black.
    qxtest::ProgressLog log(4, 5);  // refuses after the third row
    EXPECT_EQ(qx::applyTable(bitmap.desc(), table.data(), 0, 0, 100), 5);
    EXPECT_TRUE(resources.ok({bitmap.desc()}));
    for (int y = 0; y < 10; ++y) EXPECT_EQ(bitmap.get(0, y), y < 3 ? 0xFFFFFFu : 0u) << y;
}

// An empty region is a success and not an error. No row is processed, so no progress is reported
// in between, but the end of the range is still reached; a caller that joins several ranges relies
// on that.
TEST(PointLookupTable, EmptyRegionChangesNothingAndFinishesItsRange) {
    const auto table = xorTable(0xFF);
    for (int32_t bits : {24, 4}) {
        Bitmap bitmap(5, 5, bits, ZO_ORDER_BGR, qxtest::grayRampEntries(4));
        bitmap.fill(3);
        pointtest::setRegion(bitmap, 7, 7, 9, 9);  // clipped to nothing
        const auto before = bitmap.allRows();
        qxtest::ProgressLog log;
        EXPECT_EQ(qx::applyTable(bitmap.desc(), table.data(), 0, 0, 100), RC_SUCCESS);
        EXPECT_EQ(bitmap.allRows(), before);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
    }
}

// The four cases cover the palette path, direct colour, the search for the nearest entry and the
// reduction to luminance, each with its own working memory to give back.
TEST(PointLookupTable, ReleasesEverythingOnEveryPath) {
    const auto table = xorTable(0x0F);
    std::mt19937 rng(6);
    const auto entries = qxtest::paletteEntries(randomColours(rng, 16));
    struct Case {
        const char *name;
        int32_t bits;
        bool region;
        uint32_t channel;
    } cases[] = {
        {"palette path", 4, false, 0},
        {"direct colour", 24, true, 2},
        {"palette with region", 4, true, 0},
        {"gray with region, one channel", 0, true, 1},
    };
    for (const Case &c : cases) {
        std::unique_ptr<Bitmap> bitmap;
        std::vector<uint8_t> before;
        std::optional<qxtest::ResourceCheck> resources;
        // The old bitmap is released first and the snapshot is taken last, so the operation starts
        // from a known state on each attempt.
        auto reset = [&] {
            bitmap.reset();
            bitmap = std::make_unique<Bitmap>(9, 4, c.bits, ZO_ORDER_BGR,
                                              c.bits == 4 ? entries : std::vector<uint8_t>{});
            bitmap->fill(1);
            if (c.region) pointtest::setRegion(*bitmap, 1, 1, 7, 3);
            before = bitmap->allRows();
            resources.emplace();
        };
        const int failures = qxtest::sweepAllocationFailures(
            reset,
            [&] { return qx::applyTable(bitmap->desc(), table.data(), c.channel, 0, 100); },
            [&](int k) {
                EXPECT_TRUE(resources->ok({bitmap->desc()})) << c.name << " k " << k;
                EXPECT_EQ(bitmap->allRows(), before) << c.name << " k " << k;
            });
        EXPECT_TRUE(resources->ok({bitmap->desc()})) << c.name << " after success";
        // The palette path is left out because nothing here requires it to allocate. The row path
        // must show at least one failure, or its sweep would have tested nothing.
        if (c.bits >= 16 || c.region) {
            EXPECT_GT(failures, 0) << c.name;
        }
    }
}

}  // namespace
