// Zo_TurnBitmap: exact half and quarter turns at every depth, equality with
// a pixel-by-pixel model of the sampling (bilinear and nearest), the 1-bit
// run kernel against the packed form, fill colours, storage orders, regions,
// progress, refusals, bad input, allocation failures, scratch kept from an
// earlier turn, and measuring back.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>

#include "deskew_pages.h"
#include "document/skew_measure.h"
#include "qximg.h"
#include "qx_each_isa.h"
#include "qx_thread_count.h"
#include "qxtest.h"

namespace {

using deskew_test::Page;

// Compares the rotation with results that can be worked out independently: exact pixel moves for
// half and quarter turns, a pixel-by-pixel model for other angles, and a second storage form or a
// fresh thread for the rest. Most tests build two bitmaps from one seed, turn one and keep the
// other as the source, because the turn works in place. Angles are hundredths of a degree and
// positive clockwise. Bits 0 means 8-bit gray, and order 1 is BGR while 0 is RGB. Pixels are read
// as shown, top row first, so both row orders share one expectation.
struct Depth {
    const char *name;
    int32_t bits;
    int32_t order;
    std::vector<uint8_t> palette;
    uint32_t valueMask;  // stored bits that the rotation keeps (bit 15 of 5-5-5 is cleared)
};

// The casts wrap modulo 256, so entry 7 has red 259 - 256 = 3. As 37 is odd, no two of up to 256
// entries share a red value; black therefore occurs at index 0 alone and a black fill finds
// exactly that entry.
std::vector<uint8_t> colourPalette(int count) {
    std::vector<qxtest::Rgb> colors;
    colors.push_back({0, 0, 0});  // black first: the fill of the model comparisons
    for (int i = 1; i < count; ++i)
        colors.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 5)});
    return qxtest::paletteEntries(colors);
}

// Tests pick entries by position: 0 is 1-bit, 3 is 8-bit gray, 5 is 16-bit and 6 is 24-bit, so the
// order matters.
std::vector<Depth> depths() {
    return {{"1-bit", 1, 1, deskew_test::whiteBlack(), 1},
            {"4-bit colour", 4, 1, colourPalette(16), 15},
            {"5-bit colour", 5, 1, colourPalette(32), 31},
            {"8-bit gray", 0, 1, {}, 255},
            {"8-bit colour", 8, 1, colourPalette(256), 255},
            {"16-bit", 16, 1, {}, 0x7FFF},
            {"24-bit", 24, 1, {}, 0xFFFFFF},
            {"32-bit", 32, 0, {}, 0xFFFFFFFF}};
}

// Equal arguments give equal pixels, which lets a test build the untouched source and the bitmap
// to turn in two calls.
std::unique_ptr<qxtest::Bitmap> randomBitmap(const Depth &d, int32_t w, int32_t h, uint32_t seed,
                                             int32_t direction = 0) {
    auto b = std::make_unique<qxtest::Bitmap>(w, h, d.bits, d.order, d.palette, direction);
    std::mt19937 rng(seed);
    b->fillRandom(rng);
    return b;
}

TEST(TurnBitmap, HalfTurnFlipsEveryDepthExactly) {
    for (const Depth &d : depths()) {
        for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
            auto source = randomBitmap(d, 37, 23, 1, direction);
            auto turned = randomBitmap(d, 37, 23, 1, direction);
            ASSERT_EQ(Zo_TurnBitmap(turned->desc(), 18000, 0, 0, 0, 100), RC_SUCCESS) << d.name;
            // Each output pixel lands exactly on a source pixel, so even the bilinear depths must
            // return it unblended: (0, 0) takes (36, 22). The mask drops the stored bits that the
            // rotation clears.
            for (int32_t y = 0; y < 23; ++y)
                for (int32_t x = 0; x < 37; ++x)
                    ASSERT_EQ(turned->getShown(x, y), source->getShown(36 - x, 22 - y) & d.valueMask)
                        << d.name << " at " << x << "," << y;
        }
    }
}

// In a square, a quarter turn maps the pixel grid onto itself, so no pixel is uncovered and the
// fill never shows.
TEST(TurnBitmap, QuarterTurnsOfASquareAreExact) {
    for (const Depth &d : depths()) {
        auto source = randomBitmap(d, 29, 29, 2);
        auto clockwise = randomBitmap(d, 29, 29, 2);
        auto counter = randomBitmap(d, 29, 29, 2);
        ASSERT_EQ(Zo_TurnBitmap(clockwise->desc(), 9000, 0, 0, 0, 100), RC_SUCCESS);
        ASSERT_EQ(Zo_TurnBitmap(counter->desc(), -9000, 0, 0, 0, 100), RC_SUCCESS);
        for (int32_t y = 0; y < 29; ++y)
            for (int32_t x = 0; x < 29; ++x) {
                // Lines rising by 90 degrees (pointing up) come out pointing right.
                ASSERT_EQ(clockwise->getShown(x, y), source->getShown(y, 28 - x) & d.valueMask) << d.name;
                // The top-left pixel goes to the bottom-left corner here, (0, 28) taking (0, 0),
                // and to the top-right corner in the clockwise turn.
                ASSERT_EQ(counter->getShown(x, y), source->getShown(28 - y, x) & d.valueMask) << d.name;
            }
    }
}

// Holds the smallest step, both sides of a quarter turn (8999 and 9001), negative angles and one
// beyond three quarters of a turn.
const int32_t kAngles[] = {1, -45, 224, -1019, 3000, 4500, 8999, 9001, 13000, -17000, 27001};

// Stored values of one channel as a page (top row first).
Page channel(const qxtest::Bitmap &b, int shift, uint32_t mask) {
    const std::vector<uint32_t> values = deskew_test::shownValues(b);
    Page p{b.width(), b.height(), std::vector<uint8_t>(values.size())};
    for (size_t i = 0; i < values.size(); ++i) p.gray[i] = static_cast<uint8_t>((values[i] >> shift) & mask);
    return p;
}

// Colour depths are blended, and each channel is modelled alone. Palette depths take the nearest
// pixel and count the whole index as one channel, because a blend of two indices would name an
// unrelated colour.
struct ModelCase {
    const char *name;
    int32_t bits;
    std::vector<uint8_t> palette;
    bool bilinear;
    std::vector<std::pair<int, uint32_t>> channels;  // shift and mask of each channel
};

TEST(TurnBitmap, EveryDepthMatchesThePixelModelOfItsSampling) {
    const ModelCase cases[] = {
        {"8-bit gray", 0, {}, true, {{0, 255}}},
        {"24-bit", 24, {}, true, {{0, 255}, {8, 255}, {16, 255}}},
        {"32-bit", 32, {}, true, {{0, 255}, {8, 255}, {16, 255}, {24, 255}}},
        {"16-bit", 16, {}, true, {{0, 31}, {5, 31}, {10, 31}}},
        {"8-bit colour", 8, colourPalette(256), false, {{0, 255}}},
        {"4-bit colour", 4, colourPalette(16), false, {{0, 15}}},
        {"3-bit colour", 3, colourPalette(8), false, {{0, 7}}},
        {"1-bit", 1, deskew_test::whiteBlack(), false, {{0, 1}}},
    };
    // Includes a single pixel, a single column, and widths on and just past 64, where 1-bit rows
    // end exactly at a byte or one pixel into the next.
    const struct { int32_t w, h; } sizes[] = {{1, 1}, {1, 9}, {61, 47}, {64, 20}, {65, 33}, {130, 17}};
    for (const ModelCase &c : cases) {
        for (const auto &size : sizes) {
            for (const int32_t angle : kAngles) {
                // The value mask can be 0 because randomBitmap doesn't read it; the channel masks
                // select the bits to compare.
                const Depth d{c.name, c.bits, 1, c.palette, 0};
                auto source = randomBitmap(d, size.w, size.h, static_cast<uint32_t>(angle + size.w));
                auto turned = randomBitmap(d, size.w, size.h, static_cast<uint32_t>(angle + size.w));
                // Fill black: index 1 of white-black, entry 0 of the colour palettes, 0 otherwise.
                ASSERT_EQ(Zo_TurnBitmap(turned->desc(), angle, 0, 0, 0, 100), RC_SUCCESS);
                const uint8_t fillIndex = c.bits == 1 ? 1 : 0;
                for (const auto &[shift, mask] : c.channels) {
                    const Page expected = deskew_test::modelTurn(channel(*source, shift, mask), angle,
                                                                 fillIndex, c.bilinear);
                    ASSERT_EQ(channel(*turned, shift, mask).gray, expected.gray)
                        << c.name << " " << size.w << "x" << size.h << " angle " << angle << " shift " << shift;
                }
            }
        }
    }
}

// The vector interiors of 8-bit gray, 24 and 32 bits against the pixel
// model under every instruction set: rows long enough for many vector steps
// and a scalar rest, small and large angles, both row orders.
TEST(TurnBitmap, BilinearFormsOfEveryInstructionSetMatchThePixelModel) {
    const ModelCase cases[] = {
        {"8-bit gray", 0, {}, true, {{0, 255}}},
        {"24-bit", 24, {}, true, {{0, 255}, {8, 255}, {16, 255}}},
        {"32-bit", 32, {}, true, {{0, 255}, {8, 255}, {16, 255}, {24, 255}}},
    };
    const struct { int32_t w, h; } sizes[] = {{203, 37}, {96, 70}, {517, 9}};
    // A failed ASSERT leaves only this lambda, so it ends the current call and not the test
    // function.
    qxtest::forEachIsa([&] {
        for (const ModelCase &c : cases) {
            for (const auto &size : sizes) {
                for (const int32_t angle : {150, -1019, 4500, 21000}) {
                    for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
                        const Depth d{c.name, c.bits, 1, c.palette, 0};
                        const uint32_t seed = static_cast<uint32_t>(angle * 7 + size.w);
                        auto source = randomBitmap(d, size.w, size.h, seed, direction);
                        auto turned = randomBitmap(d, size.w, size.h, seed, direction);
                        ASSERT_EQ(Zo_TurnBitmap(turned->desc(), angle, 0, 0, 0, 100), RC_SUCCESS);
                        for (const auto &[shift, mask] : c.channels) {
                            const Page expected = deskew_test::modelTurn(channel(*source, shift, mask),
                                                                         angle, 0, true);
                            ASSERT_EQ(channel(*turned, shift, mask).gray, expected.gray)
                                << c.name << " " << size.w << "x" << size.h << " angle " << angle
                                << " direction " << direction << " shift " << shift;
                        }
                    }
                }
            }
        }
    });
}

// The 1-bit run kernel and the per-pixel packed kernel (which serves 2..7
// bits, and 1 bit past a quarter turn) on the same bits: wide rows at small
// and large angles, and a sweep over every quarter-turn angle range on
// awkward widths, in both storage orders.
TEST(TurnBitmap, OneBitRunsEqualPixelByPixelSampling) {
    const Depth oneBit{"1-bit", 1, 1, deskew_test::whiteBlack(), 1};
    // The first two entries are white and black as in the 1-bit palette, so equal values mean
    // equal colours and the white fill is index 0 in both. The other two entries are never stored,
    // but they make the bitmap 2 bits deep.
    const Depth twoBit{"2-bit", 2, 1, qxtest::paletteEntries({{255, 255, 255}, {0, 0, 0}, {1, 2, 3}, {4, 5, 6}}), 3};
    std::vector<int32_t> sweep;
    // Steps of 97 from -8999 end at 8946 and pass zero between -75 and 22. The next line therefore
    // adds the angles nearest to zero, the upper end and the middle of the range.
    for (int32_t angle = -8999; angle <= 8999; angle += 97) sweep.push_back(angle);
    for (const int32_t angle : {-8999, -1, 1, 8999, 4500, 9000 - 97}) sweep.push_back(angle);
    const struct {
        std::vector<int32_t> widths;
        int32_t height;
        std::vector<int32_t> angles;
    } groups[] = {
        {{7, 63, 64, 65, 200, 1000}, 40, {1, 2, -3, 17, 45, 311, -700, 1500, -4400}},
        {{1, 9, 57, 121}, 23, sweep},
    };
    for (const auto &group : groups) {
        for (const int32_t width : group.widths) {
            for (const int32_t angle : group.angles) {
                for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
                    const int32_t h = group.height;
                    auto bits = randomBitmap(oneBit, width, h, static_cast<uint32_t>(width * angle), direction);
                    qxtest::Bitmap packed(width, h, 2, 1, twoBit.palette, direction);
                    const std::vector<uint32_t> values = deskew_test::shownValues(*bits);
                    packed.fillWith([&](int32_t x, int32_t y) {
                        // The callback receives a stored row, while the values are listed top row
                        // first. In a bottom-up bitmap of 40 rows, stored row 0 must take shown
                        // row 39.
                        return values[static_cast<size_t>(packed.storedRow(y)) * width + x];
                    });
                    // Both bitmaps must show the same picture before the turn, or a difference
                    // afterwards would say nothing about the kernels.
                    ASSERT_EQ(deskew_test::shownValues(*bits), deskew_test::shownValues(packed));
                    ASSERT_EQ(Zo_TurnBitmap(bits->desc(), angle, 0, 0x00FFFFFF, 0, 100), RC_SUCCESS);
                    ASSERT_EQ(Zo_TurnBitmap(packed.desc(), angle, 0, 0x00FFFFFF, 0, 100), RC_SUCCESS);
                    ASSERT_EQ(deskew_test::shownValues(*bits), deskew_test::shownValues(packed))
                        << width << " angle " << angle << " direction " << direction;
                }
            }
        }
    }
}

TEST(TurnBitmap, UncoveredPixelsTakeTheFillColourInTheBitmapsOwnForm) {
    const uint32_t fill = 0x00123456;  // red 0x12, green 0x34, blue 0x56
    // The expected values spell out the fill in each form. With 5 bits per channel, 0x12, 0x34 and
    // 0x56 become 2, 6 and 10, and RGB order swaps the outer two. In the 4-bit palette entries 3
    // and 4 are equal and nearest, only 1 off in blue, and the first of them must win. The dark
    // fill is nearer to black in both 1-bit palettes, which is index 1 in one and index 0 in the
    // other.
    const struct {
        const char *name;
        int32_t bits, order;
        std::vector<uint8_t> palette;
        uint32_t expected;
    } cases[] = {
        {"24 BGR", 24, 1, {}, 0x123456},
        {"24 RGB", 24, 0, {}, 0x563412},
        {"32 BGR", 32, 1, {}, 0x00123456},
        {"32 RGB", 32, 0, {}, 0x00563412},
        {"16 BGR", 16, 1, {}, (2u << 10) | (6u << 5) | 10u},
        {"16 RGB", 16, 0, {}, (10u << 10) | (6u << 5) | 2u},
        {"8 gray", 0, 1, {}, 0x34},  // nearest gray to (18, 52, 86) is 52
        {"4 colour", 4, 1, qxtest::paletteEntries({{0, 0, 0}, {200, 0, 0}, {0x10, 0x30, 0x50}, {0x12, 0x34, 0x57}, {0x12, 0x34, 0x57}}), 3},
        {"1 white-black", 1, 1, deskew_test::whiteBlack(), 1},
        {"1 black-white", 1, 1, deskew_test::blackWhite(), 0},
    };
    for (const auto &c : cases) {
        qxtest::Bitmap bitmap(40, 30, c.bits, c.order, c.palette);
        bitmap.fill(c.bits == 1 ? 1 - c.expected : 1);  // anything but the fill
        // At 30 degrees the corners of a 40 x 30 bitmap sample points more than 4 pixels outside
        // the source, so they hold the plain fill with no blend from the edge.
        ASSERT_EQ(Zo_TurnBitmap(bitmap.desc(), 3000, 0, fill, 0, 100), RC_SUCCESS);
        for (const auto &[x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}})
            EXPECT_EQ(bitmap.getShown(x, y), c.expected) << c.name << " at " << x << "," << y;
        EXPECT_NE(bitmap.getShown(20, 15), c.expected) << c.name;  // the centre stays covered
    }
}

TEST(TurnBitmap, BottomUpStorageTurnsTheSamePicture) {
    for (const Depth &d : depths()) {
        auto down = randomBitmap(d, 45, 31, 9, 0);
        auto up = std::make_unique<qxtest::Bitmap>(45, 31, d.bits, d.order, d.palette, ZO_ROWS_BOTTOM_UP);
        // Copies the picture and not the bytes: of 31 rows, stored row 0 of the bottom-up bitmap
        // gets shown row 30 of the other.
        up->fillWith([&](int32_t x, int32_t y) { return down->getShown(x, up->storedRow(y)); });
        ASSERT_EQ(Zo_TurnBitmap(down->desc(), 700, 0, 0x808080, 0, 100), RC_SUCCESS);
        ASSERT_EQ(Zo_TurnBitmap(up->desc(), 700, 0, 0x808080, 0, 100), RC_SUCCESS);
        for (int32_t y = 0; y < 31; ++y)
            for (int32_t x = 0; x < 45; ++x) ASSERT_EQ(down->getShown(x, y), up->getShown(x, y)) << d.name;
    }
}

TEST(TurnBitmap, ZeroTurnKeepsPixelsAndStillReportsProgress) {
    // Whole turns in either direction count as no turn. Nothing may be resampled, which at 16 bits
    // would also clear bit 15.
    for (const int32_t angle : {0, 36000, -72000}) {
        auto bitmap = randomBitmap(depths()[5], 13, 7, 4);
        const auto before = bitmap->allRows();
        qxtest::ResourceCheck resources;
        qxtest::ProgressLog log;
        ASSERT_EQ(Zo_TurnBitmap(bitmap->desc(), angle, 0, 0x00FFFFFF, 10, 20), RC_SUCCESS);
        EXPECT_EQ(bitmap->allRows(), before);
        // Seven rows share a range of 10 and fractions are dropped: after row 1 the report is 10 +
        // 10 / 7 = 11, after row 3 it is 14, and row 7 reaches 20.
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{10, 11, 12, 14, 15, 17, 18, 20}));
        EXPECT_TRUE(resources.ok({bitmap->desc()}));
    }
}

TEST(TurnBitmap, WholeBitmapTurnsWhateverTheRegionAndTheRegionStays) {
    // The twin without a region serves as the source, so pixels outside the rectangle are checked
    // as well as those inside.
    auto source = randomBitmap(depths()[6], 30, 20, 5);
    auto bitmap = randomBitmap(depths()[6], 30, 20, 5);
    const ZoRect rect{5, 5, 15, 12};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap->desc(), &rect), RC_SUCCESS);
    const ZoHandle region = bitmap->desc()->Region;
    ASSERT_EQ(Zo_TurnBitmap(bitmap->desc(), 18000, 0, 0, 0, 100), RC_SUCCESS);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(bitmap->getShown(x, y), source->getShown(29 - x, 19 - y));
    EXPECT_EQ(bitmap->desc()->Region, region);
    ZoRect bounds{};
    Zo_GetRegionBounds(bitmap->desc(), nullptr, &bounds);
    EXPECT_EQ(std::make_tuple(bounds.left, bounds.top, bounds.right, bounds.bottom), std::make_tuple(5, 5, 15, 12));
}

TEST(TurnBitmap, ProgressStepsOverOutputRowsAndRefusalsChangeNothing) {
    for (const Depth &d : {depths()[0], depths()[6]}) {
        {
            auto bitmap = randomBitmap(d, 50, 10, 6);
            qxtest::ProgressLog log;
            ASSERT_EQ(Zo_TurnBitmap(bitmap->desc(), 500, 0, 0, 51, 100), RC_SUCCESS);
            // One report at the start and one for each of the 10 rows make 11: row 1 gives 51 + 49
            // / 10 = 55 and row 10 gives 100.
            EXPECT_EQ(log.calls(), (std::vector<int32_t>{51, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
        }
        // Refuses the opening report, one in the middle and the closing one. By the 11th call all
        // rows are computed, so the result may reach the bitmap only once the last report has been
        // accepted.
        for (const int refuseAt : {1, 5, 11}) {
            auto bitmap = randomBitmap(d, 50, 10, 6);
            const auto before = bitmap->allRows();
            qxtest::ResourceCheck resources;
            qxtest::ProgressLog log(refuseAt, -3);
            EXPECT_EQ(Zo_TurnBitmap(bitmap->desc(), 500, 0, 0, 51, 100), -3);
            EXPECT_EQ(static_cast<int>(log.calls().size()), refuseAt);
            EXPECT_EQ(bitmap->allRows(), before) << d.name << " refused at " << refuseAt;
            EXPECT_TRUE(resources.ok({bitmap->desc()}));
        }
    }
}

// The scratch a thread keeps from one turn to the next holds the earlier
// turn's bytes: a smaller bitmap turned after a larger one (and on several
// threads) gives exactly the bits it gives on a thread that kept nothing.
TEST(TurnBitmap, ScratchKeptFromALargerTurnLeavesNoTrace) {
    for (const Depth &d : {depths()[0], depths()[3], depths()[6]}) {
        for (const int32_t angle : {150, -4500, 13000}) {
            std::vector<uint8_t> fresh, afterLarger;
            // A new thread starts without kept scratch, which makes this the reference. Joining
            // before the next thread starts also makes its bytes visible to the later comparison.
            std::thread([&] {
                auto bitmap = randomBitmap(d, 65, 33, 9);
                ASSERT_EQ(Zo_TurnBitmap(bitmap->desc(), angle, 0, 0x00808080, 0, 100), RC_SUCCESS);
                fresh = bitmap->allRows();
            }).join();
            std::thread([&] {
                // Uses a larger size, another seed and a white fill, so that bytes left over from
                // it would differ from what the smaller turn with its gray fill should produce.
                auto larger = randomBitmap(d, 301, 97, 10);
                ASSERT_EQ(Zo_TurnBitmap(larger->desc(), angle, 0, 0x00FFFFFF, 0, 100), RC_SUCCESS);
                qxtest::SmallBands small(4);
                for (const int32_t threads : {1, 3}) {
                    Zo_SetThreadCount(threads);
                    auto bitmap = randomBitmap(d, 65, 33, 9);
                    ASSERT_EQ(Zo_TurnBitmap(bitmap->desc(), angle, 0, 0x00808080, 0, 100), RC_SUCCESS);
                    afterLarger = bitmap->allRows();
                    EXPECT_EQ(afterLarger, fresh) << d.name << " angle " << angle << " on " << threads << " threads";
                }
            }).join();
        }
    }
}

TEST(TurnBitmap, BadArgumentsAreRefused) {
    auto bitmap = randomBitmap(depths()[3], 20, 20, 7);
    const auto before = bitmap->allRows();
    qxtest::ResourceCheck resources;
    qxtest::ProgressLog log;
    EXPECT_EQ(Zo_TurnBitmap(nullptr, 100, 0, 0, 0, 100), RC_BAD_BITMAP);
    BitmapDescriptor unallocated{};
    Zo_InitBitmapDescriptor(&unallocated, 20, 20, 8);
    EXPECT_EQ(Zo_TurnBitmap(&unallocated, 100, 0, 0, 0, 100), RC_BAD_BITMAP);
    // The third argument and the reversed range are wrong here too, which fixes the order of the
    // checks; the next two calls test each of them with a valid bitmap.
    EXPECT_EQ(Zo_TurnBitmap(nullptr, 100, 1, 0, 50, 40), RC_BAD_BITMAP);  // the bitmap comes first
    EXPECT_EQ(Zo_TurnBitmap(bitmap->desc(), 100, 1, 0, 0, 100), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_TurnBitmap(bitmap->desc(), 100, 0, 0, 50, 40), RC_BAD_PARAMETER);
    EXPECT_EQ(bitmap->allRows(), before);
    // Arguments must be refused before the first report, so a caller sees no progress for a turn
    // that never starts.
    EXPECT_TRUE(log.calls().empty());
    EXPECT_TRUE(resources.ok({bitmap->desc()}));
}

TEST(TurnBitmap, AllocationFailuresLeaveTheBitmapUnchanged) {
    for (const Depth &d : {depths()[0], depths()[3], depths()[6]}) {
        std::unique_ptr<qxtest::Bitmap> bitmap;
        std::vector<uint8_t> before;
        qxtest::ResourceCheck resources;
        const int failures = qxtest::sweepAllocationFailures(
            [&] {
                bitmap.reset();
                bitmap = randomBitmap(d, 33, 21, 8);
                before = bitmap->allRows();
            },
            [&] { return Zo_TurnBitmap(bitmap->desc(), 250, 0, 0, 0, 100); },
            [&](int k) {
                EXPECT_EQ(bitmap->allRows(), before) << d.name << " k " << k;
                EXPECT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0);
            });
        EXPECT_EQ(failures, 2) << d.name;  // the source copy and the target
        // The sweep ends with a run in which nothing fails, so the bitmap is turned by now and
        // differs from the bytes saved just before that run.
        EXPECT_NE(bitmap->allRows(), before);
        bitmap.reset();
        EXPECT_TRUE(resources.ok());
    }
}

// A level text page tilted by the rotation: turning by `a` makes level lines
// fall by a, so the measurement must give -a within one slope step, and
// deskewing brings the page back to (near) level.
TEST(TurnBitmap, TiltedTextPagesMeasureBackWithinOneSlopeStep) {
    const Page page = deskew_test::textPage(640, 480, 21, 60);
    const struct { const char *name; int32_t bits; std::vector<uint8_t> palette; } kinds[] = {
        {"1-bit", 1, deskew_test::whiteBlack()}, {"8-bit", 0, {}}};
    for (const auto &kind : kinds) {
        for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
            // The tilts stay inside the measurable 1019. Neighbouring slopes lie about 45 apart
            // near level, which sets the tolerance: a tilt of 150 falls between 134 (3 rows) and
            // 179 (4 rows), and either may be reported.
            for (const int32_t tilt : {-800, -300, 150, 500, 700}) {
                qxtest::Bitmap bitmap(page.width, page.height, kind.bits, 1, kind.palette, direction);
                deskew_test::storePage(bitmap, page);
                ASSERT_EQ(Zo_TurnBitmap(bitmap.desc(), tilt, 0, 0x00FFFFFF, 0, 100), RC_SUCCESS);
                int32_t angle = 0;
                ASSERT_EQ(Zo_DeskewBitmap(bitmap.desc(), &angle), RC_SUCCESS);
                EXPECT_NEAR(angle, -tilt, 45) << kind.name << " direction " << direction << " tilt " << tilt;
                int32_t after = 0;
                ASSERT_EQ(qx::MeasureSkew(bitmap.desc(), &after, 0, 100), RC_SUCCESS);
                // The deskew can only undo a measured slope, so up to one step of tilt may remain.
                EXPECT_NEAR(after, 0, 45) << kind.name << " tilt " << tilt;
            }
        }
    }
}

}  // namespace
