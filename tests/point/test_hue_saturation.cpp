// Hue and saturation operations: order of tests, the angle's shift, the
// palette path, the row path on direct colour and on gray and palette
// bitmaps with regions, and release of everything when allocations fail.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <random>

#include "point/hsv_kernels.h"
#include "point_support.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;
using qxtest::Rgb;

// Runs the reference hue routine on a single pixel and gives the expected colour for the tests
// below. The routine takes bytes in blue, green, red order, so the colour is reversed on the way
// in and again on the way out.
Rgb turned(Rgb c, uint32_t shift) {
    uint8_t p[3] = {c.b, c.g, c.r};
    qx::hueRowReference(p, 1, shift);
    return {p[2], p[1], p[0]};
}

// The same one-pixel detour for saturation. Here d is the amount already scaled to 256ths, not the
// thousandths that the public call takes: 400 there is 102 here.
Rgb saturated(Rgb c, int32_t d) {
    uint8_t p[3] = {c.b, c.g, c.r};
    qx::saturationRowReference(p, 1, d);
    return {p[2], p[1], p[0]};
}

// Passing a null bitmap together with the out-of-range 2000 shows which test comes first, since
// both would fail. The limits of -1000 and 1000 are themselves accepted. Hue has no range to
// break, so even INT_MIN succeeds.
TEST(PointHueSaturation, TestTheBitmapFirst) {
    Bitmap bitmap(2, 2, 24);
    EXPECT_EQ(Zo_ChangeBitmapHue(nullptr, 90), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_ChangeBitmapSaturation(nullptr, 2000), RC_BAD_BITMAP);
    // A copy of the descriptor, so that clearing its flags leaves the real bitmap usable for the
    // calls that must succeed.
    BitmapDescriptor unallocated = *bitmap.desc();
    unallocated.Flags = 0;
    EXPECT_EQ(Zo_ChangeBitmapHue(&unallocated, 90), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_ChangeBitmapSaturation(&unallocated, 0), RC_BAD_BITMAP);
    EXPECT_EQ(Zo_ChangeBitmapSaturation(bitmap.desc(), 1001), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_ChangeBitmapSaturation(bitmap.desc(), -1001), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_ChangeBitmapSaturation(bitmap.desc(), 1000), RC_SUCCESS);
    EXPECT_EQ(Zo_ChangeBitmapSaturation(bitmap.desc(), -1000), RC_SUCCESS);
    EXPECT_EQ(Zo_ChangeBitmapHue(bitmap.desc(), INT_MIN), RC_SUCCESS);
}

// The expected shifts fit angle * 256 / 360, cut toward zero and then taken modulo 256. For 120
// that is 85.33, so 85; for -90 it is -64, so 192; for 480 it is 341, so 85 again. Cutting toward
// zero makes -1 (-0.71) a shift of 0, while -2 (-1.42) becomes -1, which is 255. The two extreme
// angles would overflow 32 bits if multiplied by 256 directly.
TEST(PointHueSaturation, AnglesBecomeShiftsModulo256) {
    const struct {
        int32_t angle;
        uint32_t shift;
    } cases[] = {{120, 85}, {-90, 192}, {360, 0}, {480, 85}, {-1, 0}, {-2, 255}, {2, 1},
                 {INT_MAX, 90}, {INT_MIN, 165}};
    const std::vector<Rgb> colours = {{255, 0, 0}, {200, 100, 50}, {10, 20, 250}, {0, 255, 7}};
    for (const auto &c : cases) {
        // Two bits per pixel without a region takes the palette path, and the four colours fill
        // the palette exactly, so the turned colours can be read straight from its entries.
        Bitmap bitmap(2, 1, 2, ZO_ORDER_BGR, qxtest::paletteEntries(colours));
        ASSERT_EQ(Zo_ChangeBitmapHue(bitmap.desc(), c.angle), RC_SUCCESS);
        const auto entries = bitmap.paletteBytes();
        for (size_t i = 0; i < colours.size(); ++i)
            EXPECT_EQ((Rgb{entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]}),
                      turned(colours[i], c.shift))
                << "angle " << c.angle << " entry " << i;
    }
    // The listed colours of a 120-degree turn.
    EXPECT_EQ(turned({255, 0, 0}, 85), (Rgb{2, 255, 0}));
    // 85 is slightly less than a third of 256, which is why pure red above ends at (2, 255, 0)
    // instead of pure green, and why the blue 50 arrives in red unchanged while green and blue
    // become 200 and 97.
    EXPECT_EQ(turned({200, 100, 50}, 85), (Rgb{50, 200, 97}));
}

TEST(PointHueSaturation, PalettePathTurnsEntriesOnly) {
    std::mt19937 rng(41);
    std::vector<Rgb> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng())});
    auto entries = qxtest::paletteEntries(colours);
    // The fourth byte of an entry is not colour. A value other than zero shows whether the
    // operation keeps it or clears it.
    for (size_t i = 3; i < entries.size(); i += 4) entries[i] = 9;
    for (bool hue : {true, false}) {
        Bitmap bitmap(7, 3, 4, ZO_ORDER_BGR, entries);
        bitmap.fillRandom(rng);
        const auto pixels = bitmap.allRows();
        const auto before = bitmap.paletteBytes();
        // The callback refuses its second call with 7. That call reports 100 and comes after the
        // entries have been rewritten, so the operation returns 7 and yet the palette must hold
        // the new colours.
        qxtest::ProgressLog log(2, 7);
        EXPECT_EQ(hue ? Zo_ChangeBitmapHue(bitmap.desc(), -90) : Zo_ChangeBitmapSaturation(bitmap.desc(), -300),
                  7);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100}));
        EXPECT_EQ(bitmap.allRows(), pixels);
        const auto after = bitmap.paletteBytes();
        for (size_t i = 0; i < 16; ++i) {
            // An angle of -90 is the shift 192. A saturation change of -300 is -300 * 256 / 1000 =
            // -76.8, cut toward zero to -76.
            const Rgb want = hue ? turned(colours[i], 192) : saturated(colours[i], -76);
            EXPECT_EQ((Rgb{after[4 * i + 2], after[4 * i + 1], after[4 * i]}), want) << i;
            EXPECT_EQ(after[4 * i + 3], before[4 * i + 3]);
        }
    }
}

TEST(PointHueSaturation, GrayBitmapsTintTheirPaletteOrStayGrayInARegion) {
    Bitmap whole(4, 2, 0);
    ASSERT_EQ(Zo_ChangeBitmapSaturation(whole.desc(), 1000), RC_SUCCESS);
    const auto entries = whole.paletteBytes();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[4 * i + 2], i);  // (x, x, x) becomes (x, 0, 0)
        EXPECT_EQ(entries[4 * i + 1], 0);
        EXPECT_EQ(entries[4 * i], 0);
    }
    // With a region the palette must stay as it is, because pixels outside still use it. The
    // saturated colour (128, 0, 0) therefore has to be stored as an intensity, its luminance. The
    // right edge is exclusive, so columns 1 and 2 change and columns 0 and 3 keep 128.
    Bitmap region(4, 2, 0);
    region.fill(128);
    pointtest::setRegion(region, 1, 0, 3, 2);
    const auto palette = region.paletteBytes();
    ASSERT_EQ(Zo_ChangeBitmapSaturation(region.desc(), 1000), RC_SUCCESS);
    EXPECT_EQ(region.paletteBytes(), palette);
    const uint32_t lum = pointtest::luminance({128, 0, 0});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(region.get(x, y), x == 1 || x == 2 ? lum : 128u);
}

TEST(PointHueSaturation, RowPathOnDirectColourAndPaletteBitmapsInsideTheRegion) {
    std::mt19937 rng(42);
    // Leaves out every fourth pixel of a row, moved by one from row to row: x = 0, 4, 8 in row 0
    // and x = 3, 7, 11 in row 1. A row is thus several separate runs and not one span.
    auto inside = [](int32_t x, int32_t y) { return (x * 5 + y) % 4 != 0; };
    // (50, 200, 97) is what (200, 100, 50) becomes after the 120-degree turn, so that result has
    // an exact match among the entries. Other results must settle for the nearest one.
    const auto entries = qxtest::paletteEntries(
        {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}, {50, 200, 97}, {255, 255, 255}});
    struct Case {
        int32_t bits, order;
        bool region;
    } cases[] = {{24, ZO_ORDER_RGB, false}, {24, ZO_ORDER_BGR, true}, {32, ZO_ORDER_RGB, true},
                 {16, ZO_ORDER_BGR, false}, {4, ZO_ORDER_BGR, true}};
    for (const Case &c : cases) {
        for (bool hue : {true, false}) {
            Bitmap bitmap(19, 4, c.bits, c.order, c.bits == 4 ? entries : std::vector<uint8_t>{});
            bitmap.fillRandom(rng);
            // The 4-bit case needs its region: without one it would take the palette path and
            // leave the pixels alone.
            if (c.region) pointtest::setRegionMask(bitmap, inside);
            const auto before = pointtest::colours(bitmap);
            std::vector<uint32_t> stored;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 19; ++x) stored.push_back(bitmap.get(x, y));
            ASSERT_EQ(hue ? Zo_ChangeBitmapHue(bitmap.desc(), 120)
                          : Zo_ChangeBitmapSaturation(bitmap.desc(), 400),
                      RC_SUCCESS);
            if (c.bits == 4) {
                EXPECT_EQ(bitmap.paletteBytes(), entries);
            }
            // What remains of a byte after storage in a 5-bit field: the top five bits are kept
            // and their upper three are repeated below. 200 gives 200 | 6 = 206, and 97 gives 96 |
            // 3 = 99.
            auto widen = [](uint8_t v) { return static_cast<uint8_t>((v >> 3 << 3) | (v >> 5)); };
            for (int y = 0, i = 0; y < 4; ++y) {
                for (int x = 0; x < 19; ++x, ++i) {
                    // Outside the region the raw stored value is compared, not the colour, so even
                    // a change to another index of the same colour would show.
                    if (c.region && !inside(x, y)) {
                        ASSERT_EQ(bitmap.get(x, y), stored[i]) << x << "," << y;
                        continue;
                    }
                    Rgb want = hue ? turned(before[i], 85) : saturated(before[i], 102);
                    if (c.bits == 16) want = {widen(want.r), widen(want.g), widen(want.b)};
                    if (c.bits == 4) {
                        ASSERT_EQ(bitmap.get(x, y), pointtest::nearestEntry(entries, want))
                            << x << "," << y;
                    } else {
                        ASSERT_EQ(bitmap.color(x, y), want)
                            << c.bits << " bits, order " << c.order << " at " << x << "," << y;
                    }
                    if (c.bits == 32) {
                        // The top byte of a 32-bit pixel is not colour and must survive inside the
                        // region too.
                        ASSERT_EQ(bitmap.get(x, y) >> 24, stored[i] >> 24);
                    }
                }
            }
        }
    }
}

TEST(PointHueSaturation, ReleasesEverythingWhenAllocationsFail) {
    const auto entries = qxtest::paletteEntries({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}});
    std::mt19937 rng(43);
    for (int32_t bits : {2, 0, 24}) {
        for (bool hue : {true, false}) {
            std::unique_ptr<Bitmap> bitmap;
            std::vector<uint8_t> rows;
            std::optional<qxtest::ResourceCheck> resources;
            // Frees the previous bitmap before building the next and takes the resource snapshot
            // last, so that the fixture's own allocations belong to the starting state and are not
            // counted against the operation.
            auto reset = [&] {
                bitmap.reset();
                bitmap = std::make_unique<Bitmap>(7, 4, bits, ZO_ORDER_BGR,
                                                  bits == 2 ? entries : std::vector<uint8_t>{});
                bitmap->fillRandom(rng);
                // The region sends the 2-bit and gray bitmaps down the row path as well, where
                // there are allocations to fail.
                pointtest::setRegion(*bitmap, 1, 1, 6, 3);
                rows = bitmap->allRows();
                resources.emplace();
            };
            auto op = [&] {
                return hue ? Zo_ChangeBitmapHue(bitmap->desc(), 200)
                           : Zo_ChangeBitmapSaturation(bitmap->desc(), 700);
            };
            const int failures = qxtest::sweepAllocationFailures(reset, op, [&](int k) {
                EXPECT_TRUE(resources->ok({bitmap->desc()})) << bits << " bits, k " << k;
                EXPECT_EQ(bitmap->allRows(), rows) << bits << " bits, k " << k;
            });
            // Without at least one forced failure the checks in the sweep would not have run and
            // the test would prove nothing.
            EXPECT_GT(failures, 0);
            EXPECT_TRUE(resources->ok({bitmap->desc()}));

            reset();
            // Refusing the very first progress call must return the callback's 0 and leave the
            // rows untouched.
            qxtest::ProgressLog log(1, 0);
            EXPECT_EQ(op(), 0);
            EXPECT_EQ(bitmap->allRows(), rows);
            EXPECT_TRUE(resources->ok({bitmap->desc()}));
        }
    }
}

}  // namespace
