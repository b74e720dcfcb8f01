// The binary filter on 1-bit gray bitmaps: the word path of
// Zo_BinaryFilterBitmap and the column-register forms against the sample
// rule (dark 0, bright 255, bright from 128) on random bitmaps and elements,
// both gray kinds, regions, row directions; thresholds, constant results,
// refused palettes, progress and resources.
#include <gtest/gtest.h>

#include <functional>

#include "binary_reference.h"
#include "document/binary_bits.h"
#include "document/binary_element.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"
#include "reference/binary_bits_registers.h"

namespace {

using binarytest::Constant;
using binarytest::Element;

// Filters 1-bit pictures through the public operation and through the register forms called
// directly, and holds the results to a picture worked out on 0 and 255 samples. Pictures are kept
// as bright flags in display order, so one expected picture serves both palettes and both row
// directions; makeBitmap turns flags into stored bits and shownPicture turns them back. checkCase
// ties these together and gives each route a fresh bitmap, since the filter works in place. Its
// fatal assertions leave only checkCase itself, so its callers ask HasFatalFailure before going
// on.
const std::vector<qxtest::Rgb> BlackWhite = {{0, 0, 0}, {255, 255, 255}};
// Entry 0 is white here, so a stored 0 shows bright; makeBitmap pairs this palette with inverted
// bits to show the same picture as BlackWhite.
const std::vector<qxtest::Rgb> WhiteBlack = {{255, 255, 255}, {0, 0, 0}};

// Flags are 0 or 1 at index y * width + x, whatever the palette or row direction of the bitmap
// they came from.
struct BitPicture {
    int32_t width, height;
    std::vector<uint8_t> bright;  // display rows top first
};

BitPicture randomPicture(std::mt19937 &rng, int32_t width, int32_t height) {
    BitPicture p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    // The density is 1 to 7, and a pixel is bright with a chance of density / 8: with density 3
    // the remainders 0, 1 and 2 give bright, 3 to 7 dark.
    const unsigned density = 1 + rng() % 7;  // sparse to dense
    for (auto &b : p.bright) b = rng() % 8 < density;
    return p;
}

// A 1-bit bitmap showing the picture; kind 2 stores bright as 0.
std::unique_ptr<qxtest::Bitmap> makeBitmap(const BitPicture &p, bool reversed,
                                           int32_t rowDirection = 0) {
    auto bitmap = std::make_unique<qxtest::Bitmap>(
        p.width, p.height, 1, ZO_ORDER_BGR,
        qxtest::paletteEntries(reversed ? WhiteBlack : BlackWhite), rowDirection);
    // The callback gets stored rows while the flags are in display order, so the row is mapped
    // first; without that, bottom-up bitmaps would show the picture upside down.
    bitmap->fillWith([&](int32_t x, int32_t stored) {
        const int32_t y = bitmap->storedRow(stored);
        // The comparison inverts the flag for the reversed kind: bright 1 is stored as 1 normally,
        // but 1 != true gives 0 when reversed.
        return uint32_t(p.bright[size_t(y) * size_t(p.width) + size_t(x)] != reversed);
    });
    return bitmap;
}

// Inverse of makeBitmap: the same comparison with `reversed` turns stored values back into bright
// flags, so results of both kinds compare directly.
BitPicture shownPicture(const qxtest::Bitmap &bitmap, bool reversed) {
    BitPicture p{bitmap.width(), bitmap.height(), {}};
    for (uint32_t v : binarytest::shownValues(bitmap))
        p.bright.push_back(uint8_t((v != 0) != reversed));
    return p;
}

// The expected picture: the sample rule inside the region; a constant
// result everywhere.
BitPicture expectedPicture(const BitPicture &p, const Element &e,
                           const std::vector<uint8_t> &mask) {
    BitPicture out = p;
    // The constant is decided from the element alone and before the mask is looked at, so a
    // constant result also covers pixels outside the region.
    const Constant constant = binarytest::bitConstant(e);
    if (constant != Constant::None) {
        std::fill(out.bright.begin(), out.bright.end(), uint8_t(constant == Constant::Bright));
        return out;
    }
    std::vector<uint8_t> samples;
    // Flags widen to 0 and 255 so that offsets act on the 8-bit scale: a dark sample plus 127
    // stays below the threshold of 128, plus 128 reaches it.
    for (uint8_t b : p.bright) samples.push_back(b ? 255 : 0);
    const std::vector<uint8_t> filtered =
        binarytest::filterSamples(samples, p.width, p.height, 1, e);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const size_t i = size_t(y) * size_t(p.width) + size_t(x);
            // Pixels outside the mask keep the copy taken from the source at the start. An empty
            // mask stands for no region, and then the whole picture is filtered.
            if (binarytest::inside(mask, p.width, x, y)) out.bright[i] = filtered[i] >= 128;
        }
    return out;
}

using BitAlgorithm = std::function<int(BitmapDescriptor *, Element &, bool reversed)>;

// The kind is not passed on, as the operation takes only the bitmap and the element; it has to
// find the polarity from the palette itself.
int throughOperation(BitmapDescriptor *d, Element &e, bool) {
    return Zo_BinaryFilterBitmap(d, e.record());
}
// Side 3 goes to its own register form and other sides to the general one. The register forms are
// told the kind by the caller, so `reversed` must match the palette the bitmap was made with.
int throughRegisters(BitmapDescriptor *d, Element &e, bool reversed) {
    qx::BinaryElement element;
    qx::selectBinaryElement(e.record(), element);
    return e.side == 3 ? qx::binaryFilterBitsRegisters3(d, element, reversed)
                       : qx::binaryFilterBitsRegisters(d, element, reversed);
}
// Sends side 3 through the general form as well, so that both register forms are held to the same
// expected picture for that side.
int throughGeneralRegisters(BitmapDescriptor *d, Element &e, bool reversed) {
    qx::BinaryElement element;
    qx::selectBinaryElement(e.record(), element);
    return qx::binaryFilterBitsRegisters(d, element, reversed);
}

// The order matters: the test for bad sides picks entries 0 and 2 by index.
const struct {
    const char *name;
    BitAlgorithm run;
} Algorithms[] = {
    {"operation", throughOperation},
    {"registers", throughRegisters},
    {"general registers", throughGeneralRegisters},
};

// The mask is drawn and the expected picture worked out once, before the loop, so the three routes
// are judged on the same region and the same result.
void checkCase(const BitPicture &p, Element &e, bool reversed, bool withRegion,
               int32_t rowDirection, std::mt19937 &rng) {
    const std::vector<uint8_t> mask =
        withRegion ? binarytest::randomMask(rng, p.width, p.height) : std::vector<uint8_t>();
    const BitPicture expected = expectedPicture(p, e, mask);
    for (const auto &algorithm : Algorithms) {
        SCOPED_TRACE(testing::Message()
                     << algorithm.name << " " << p.width << "x" << p.height << " side " << e.side
                     << (e.maximum ? " max" : " min") << " kind " << (reversed ? 2 : 1)
                     << (withRegion ? " region" : "") << " dir " << rowDirection);
        auto bitmap = makeBitmap(p, reversed, rowDirection);
        if (withRegion) {
            ASSERT_EQ(Zo_SetBitmapRegionMask(bitmap->desc(), mask.data(), p.width), RC_SUCCESS);
        }
        // Made after the bitmap and its region are in place, so that the check spans the filter
        // call alone.
        qxtest::ResourceCheck resources;
        ASSERT_EQ(algorithm.run(bitmap->desc(), e, reversed), RC_SUCCESS);
        EXPECT_TRUE(resources.ok({bitmap->desc()}));
        ASSERT_EQ(shownPicture(*bitmap, reversed).bright, expected.bright);
    }
}

TEST(BinaryFilterBits, RandomBitmapsMatchTheSampleRule) {
    std::mt19937 rng(1234);
    // The widths sit just below, on and just above multiples of 8 and 64, where bits at the end of
    // a row fill a byte or word partly, exactly or spill into the next. Sides run from 1 to 9, so
    // many elements reach past the smaller bitmaps on both sides.
    const int32_t widths[] = {1, 2, 7, 8, 9, 31, 63, 64, 65, 100, 130};
    const int32_t heights[] = {1, 2, 3, 5, 9, 14};
    for (int i = 0; i < 220; ++i) {
        const BitPicture p = randomPicture(rng, widths[rng() % std::size(widths)],
                                           heights[rng() % std::size(heights)]);
        Element e = binarytest::randomElement(rng, rng() % 2 == 0, 1 + int(rng() % 9));
        checkCase(p, e, rng() % 2 == 0, rng() % 3 == 0, rng() % 2 == 0 ? 0 : ZO_ROWS_BOTTOM_UP,
                  rng);
        if (HasFatalFailure()) return;
    }
}

// Flat elements with long runs (window doubling across word boundaries) and
// sides beyond the bitmap.
TEST(BinaryFilterBits, FlatAndOversizedElements) {
    std::mt19937 rng(99);
    const int sides[] = {3, 8, 15, 16, 17, 33, 65, 70};
    for (int side : sides)
        for (bool maximum : {true, false}) {
            Element e = binarytest::flatElement(maximum, side);
            // Sides 65 and 70 run on the 5x4 picture only. A row of 150 pixels takes two full
            // groups of 64 and 22 pixels more, so runs of the smaller sides cross group
            // boundaries.
            if (side < 64) checkCase(randomPicture(rng, 150, 7), e, rng() % 2 == 0, false, 0, rng);
            checkCase(randomPicture(rng, 5, 4), e, true, true, ZO_ROWS_BOTTOM_UP, rng);
            if (HasFatalFailure()) return;
        }
}

// Side 8 (two full register words): each of the 64 positions alone moves
// the picture by its offset.
TEST(BinaryFilterBits, SideEightSeesEveryPosition) {
    std::mt19937 rng(8);
    const BitPicture p = randomPicture(rng, 21, 12);
    for (int i = 0; i < 64; ++i) {
        // A coefficient of 256 marks a position as absent, so the one set to 0 below is the only
        // one left. A maximum and a minimum over one sample agree, which is why the two forms can
        // simply alternate. Index 19, for example, is row 2, column 3 of the element, as 2 * 8 + 3
        // = 19.
        Element e = binarytest::flatElement(i % 2 == 0, 8, 256);
        e.coefficients[size_t(i)] = 0;
        checkCase(p, e, i % 3 == 0, false, 0, rng);
        if (HasFatalFailure()) return;
    }
}

TEST(BinaryFilterBits, KindTwoMatchesKindOneWithBitsAndPaletteReversed) {
    std::mt19937 rng(2);
    const BitPicture p = randomPicture(rng, 77, 9);
    for (int i = 0; i < 8; ++i) {
        Element e = binarytest::randomElement(rng, i % 2 == 0, 2 + i);
        auto natural = makeBitmap(p, false), reversed = makeBitmap(p, true);
        ASSERT_EQ(Zo_BinaryFilterBitmap(natural->desc(), e.record()), RC_SUCCESS);
        ASSERT_EQ(Zo_BinaryFilterBitmap(reversed->desc(), e.record()), RC_SUCCESS);
        std::vector<uint32_t> a = binarytest::shownValues(*natural),
                              b = binarytest::shownValues(*reversed);
        // Stored values are compared here, not bright flags, so one side has to be flipped: the
        // two bitmaps show the same picture with opposite bits.
        for (auto &v : b) v ^= 1;
        EXPECT_EQ(a, b) << "element " << i;
    }
}

// One coefficient c at the centre, the rest absent.
TEST(BinaryFilterBits, Thresholds) {
    // With one position the result is sample + c, bright from 128. For c = 127 dark gives 127 and
    // bright is held at 255, so nothing changes; c = -127 turns 255 into 128, still bright, while
    // -128 makes it 127 and all is dark. The value 256 means absent, not a large offset: a maximum
    // over nothing is dark and a minimum over nothing bright, whereas INT32_MAX is a real offset
    // and gives bright.
    enum Outcome { Same, AllBright, AllDark };
    const struct {
        bool maximum;
        int32_t c;
        Outcome outcome;
    } cases[] = {
        {true, 128, AllBright}, {true, INT32_MAX, AllBright}, {true, 127, Same},
        {true, -127, Same},     {true, -128, AllDark},        {true, INT32_MIN, AllDark},
        {false, -128, AllDark}, {false, INT32_MIN, AllDark},  {false, -127, Same},
        {false, 127, Same},     {false, 128, AllBright},      {false, 256, AllBright},
        {true, 256, AllDark},
    };
    std::mt19937 rng(3);
    const BitPicture p = randomPicture(rng, 19, 6);
    // Columns 4 to 9 and rows 2 to 3, as the right and bottom edges are excluded. Pixels outside
    // it show whether a constant result ignores the region.
    const ZoRect middle{4, 2, 10, 4};
    for (const auto &c : cases)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (c.maximum ? "max " : "min ") << c.c << " kind " << (reversed ? 2 : 1));
            Element e = binarytest::flatElement(c.maximum, 3, 256);
            // Index 4 is row 1, column 1 of the 3x3 element, its centre.
            e.coefficients[4] = c.c;
            auto bitmap = makeBitmap(p, reversed);
            ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap->desc(), &middle), RC_SUCCESS);
            qxtest::ProgressLog log;
            ASSERT_EQ(Zo_BinaryFilterBitmap(bitmap->desc(), e.record()), RC_SUCCESS);
            const BitPicture after = shownPicture(*bitmap, reversed);
            if (c.outcome == Same) {
                EXPECT_EQ(after.bright, p.bright);
                // One call before the first row and one after each of the 6 rows.
                EXPECT_EQ(log.calls().size(), 7u);
            } else {
                // Whole rows, the region notwithstanding; no progress.
                EXPECT_EQ(after.bright,
                          std::vector<uint8_t>(p.bright.size(), c.outcome == AllBright));
                EXPECT_TRUE(log.calls().empty());
            }
        }
}

TEST(BinaryFilterBits, PalettesThatAreNotAGrayScaleAreRefused) {
    // Two colours, a gray that is not white, a palette with a single entry, and a dark entry that
    // is not quite black. The element passed is null, which is a valid choice, so the result 0
    // comes from the palette alone.
    const std::vector<std::vector<qxtest::Rgb>> palettes = {{{255, 0, 0}, {0, 0, 255}},
                                                            {{0, 0, 0}, {128, 128, 128}},
                                                            {{0, 0, 0}},
                                                            {{9, 9, 9}, {255, 255, 255}}};
    for (const auto &colours : palettes) {
        qxtest::Bitmap bitmap(13, 4, 1, ZO_ORDER_BGR, qxtest::paletteEntries(colours));
        std::mt19937 rng(4);
        bitmap.fillRandom(rng);
        const std::vector<uint8_t> before = bitmap.allRows();
        qxtest::ResourceCheck resources;
        qxtest::ProgressLog log;
        EXPECT_EQ(Zo_BinaryFilterBitmap(bitmap.desc(), nullptr), 0);
        EXPECT_EQ(bitmap.allRows(), before);
        EXPECT_TRUE(log.calls().empty());
        EXPECT_TRUE(resources.ok({bitmap.desc()}));
    }
}

TEST(BinaryFilterBits, SideZeroOrNegativeIsABadParameter) {
    std::mt19937 rng(5);
    const BitPicture p = randomPicture(rng, 10, 3);
    for (int32_t side : {0, -1, -7, INT32_MIN})
        for (const auto &algorithm : {Algorithms[0], Algorithms[2]}) {
            auto bitmap = makeBitmap(p, false);
            const std::vector<uint8_t> before = bitmap->allRows();
            Element e;
            e.side = side;
            qxtest::ResourceCheck resources;
            EXPECT_EQ(algorithm.run(bitmap->desc(), e, false), RC_BAD_PARAMETER) << algorithm.name;
            EXPECT_EQ(bitmap->allRows(), before);
            EXPECT_TRUE(resources.ok({bitmap->desc()}));
        }
}

TEST(BinaryFilterBits, ProgressAndRefusals) {
    std::mt19937 rng(6);
    const BitPicture p = randomPicture(rng, 40, 10);
    Element e = binarytest::flatElement(true, 5);
    const BitPicture expected = expectedPicture(p, e, {});
    for (const auto &algorithm : Algorithms) {
        SCOPED_TRACE(algorithm.name);
        {
            auto bitmap = makeBitmap(p, false);
            qxtest::ProgressLog log;
            EXPECT_EQ(algorithm.run(bitmap->desc(), e, false), RC_SUCCESS);
            // Ten rows give steps of 10 percent, after an opening call with 0.
            EXPECT_EQ(log.calls(),
                      (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        }
        {  // refused at once: nothing changed
            auto bitmap = makeBitmap(p, false);
            qxtest::ResourceCheck resources;
            qxtest::ProgressLog log(1, 0);
            EXPECT_EQ(algorithm.run(bitmap->desc(), e, false), 0);
            EXPECT_EQ(shownPicture(*bitmap, false).bright, p.bright);
            EXPECT_TRUE(resources.ok({bitmap->desc()}));
        }
        {  // refused after the fourth row: rows 0..3 filtered, the rest not
            auto bitmap = makeBitmap(p, false);
            qxtest::ResourceCheck resources;
            // Call 1 is the opening one, so call 5 follows the fourth row. The refusing value,
            // here -7, must come back unchanged as the result of the filter.
            qxtest::ProgressLog log(5, -7);
            EXPECT_EQ(algorithm.run(bitmap->desc(), e, false), -7);
            const BitPicture after = shownPicture(*bitmap, false);
            // Four rows of 40 flags, 160 in all. The later rows must still equal the source even
            // though the filter writes into the bitmap it reads from.
            const size_t split = 4 * size_t(p.width);
            EXPECT_TRUE(std::equal(after.bright.begin(), after.bright.begin() + split,
                                   expected.bright.begin()));
            EXPECT_TRUE(std::equal(after.bright.begin() + split, after.bright.end(),
                                   p.bright.begin() + split));
            EXPECT_TRUE(resources.ok({bitmap->desc()}));
        }
    }
}

TEST(BinaryFilterBits, EveryAllocationFailingInTurn) {
    std::mt19937 rng(7);
    const BitPicture p = randomPicture(rng, 70, 6);
    const ZoRect rect{3, 1, 60, 5};
    // The third element has no position at all and gives a constant result; it too must meet at
    // least one failing allocation, as the count below is checked for each element.
    Element elements[] = {binarytest::flatElement(false, 3),
                          binarytest::randomElement(rng, true, 6),
                          binarytest::flatElement(true, 4, 256), binarytest::flatElement(true, 16)};
    for (Element &e : elements)
        for (const auto &algorithm : Algorithms) {
            SCOPED_TRACE(testing::Message() << algorithm.name << " side " << e.side);
            std::unique_ptr<qxtest::Bitmap> bitmap;
            qxtest::ResourceCheck resources;
            std::vector<uint8_t> before;
            const int failures = qxtest::sweepAllocationFailures(
                [&] {
                    // The bitmap is built anew in the preparing step, so each attempt starts from
                    // unfiltered pixels and from a lock count that no earlier attempt has touched.
                    bitmap = makeBitmap(p, true);
                    Zo_SetBitmapRegionRect(bitmap->desc(), &rect);
                    before = bitmap->allRows();
                },
                [&] { return algorithm.run(bitmap->desc(), e, true); },
                [&](int) {
                    EXPECT_EQ(bitmap->allRows(), before);
                    // A failed call has to undo its lock as well as leave the pixels alone.
                    EXPECT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0);
                });
            EXPECT_GT(failures, 0);
            // The resource check began before any bitmap existed, so the bitmap has to go before
            // the final comparison.
            bitmap.reset();
            EXPECT_TRUE(resources.ok());
        }
}

TEST(BinaryFilterBits, LargerPageWithRegionMatchesTheSampleRule) {
    std::mt19937 rng(10);
    const BitPicture p = randomPicture(rng, 333, 41);
    for (int side : {3, 7, 12}) {
        // Side 7 is the minimum form, 3 and 12 the maximum; only side 12 runs on the reversed
        // kind.
        Element e = binarytest::randomElement(rng, side != 7, side);
        checkCase(p, e, side == 12, true, ZO_ROWS_BOTTOM_UP, rng);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
