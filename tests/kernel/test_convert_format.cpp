// Zo_ConvertRowFormat's arguments and worked values, and Zo_GetRowBufferSize.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "qxkrn.h"
#include "test_convert_rows.h"

using namespace convtest;

namespace {

// Checks the in-place row conversion against hand-worked values and argument rules, and the size
// formula for the buffer it works in. The tests walk tables of cases and stream the case into the
// failure message. Conversion reads and writes the same buffer, so a row must have room for the
// larger of its two forms. Palettes go in as 256 entries of four bytes; the helper here builds one
// in which entry i is gray level i with a zero fourth byte.
std::vector<uint8_t> grayIdentity() {
    std::vector<uint8_t> t(1024, 0);
    for (int i = 0; i < 256; ++i) t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = static_cast<uint8_t>(i);
    return t;
}

TEST(ConvertRowFormat, RefusesBadArgumentsAndLeavesTheRow) {
    const std::vector<uint8_t> entries = grayIdentity();
    // The cases also fix the order of the checks. A null buffer is refused even at width 0, while
    // missing entries are accepted at width 0 or when both forms are the same, because no entry is
    // then looked up.
    struct Case {
        const char *what;
        bool nullBuffer;
        int32_t width, bitsIn, bitsOut;
        bool nullIn, nullOut;
        int expected;
    } cases[] = {
        {"null buffer", true, 4, 24, 0, false, false, RC_BAD_PARAMETER},
        {"null buffer, width 0", true, 0, 24, 0, false, false, RC_BAD_PARAMETER},
        {"negative width", false, -1, 24, 0, false, false, RC_BAD_PARAMETER},
        {"unknown form in", false, 4, 12, 24, false, false, RC_BAD_PARAMETER},
        {"unknown form out", false, 4, 24, -1, false, false, RC_BAD_PARAMETER},
        {"form 9 out", false, 4, 24, 9, false, false, RC_BAD_PARAMETER},
        {"indices in without entries", false, 4, 4, 24, true, false, RC_BAD_PARAMETER},
        {"indices out without entries", false, 4, 24, 4, false, true, RC_BAD_PARAMETER},
        {"width 0", false, 0, 4, 24, true, true, RC_SUCCESS},
        {"entries not needed", false, 4, 24, 0, true, true, RC_SUCCESS},
        {"same indexed form, no entries", false, 4, 4, 4, true, true, RC_SUCCESS},
    };
    for (const Case &c : cases) {
        // A non-zero fill lets a stray clear show up as well as a stray write.
        std::vector<uint8_t> row(64, 0x5A);
        const std::vector<uint8_t> before = row;
        const int r = Zo_ConvertRowFormat(c.nullBuffer ? nullptr : row.data(), c.width, c.bitsIn,
                                          c.bitsOut, 1, 1, c.nullIn ? nullptr : entries.data(),
                                          c.nullOut ? nullptr : entries.data());
        EXPECT_EQ(r, c.expected) << c.what;
        // The 24-bit to gray case does real work, so only its result code is checked.
        if (c.expected != RC_SUCCESS || c.width == 0 || c.bitsIn == c.bitsOut) {
            EXPECT_EQ(row, before) << c.what;
        }
    }
}

// Same form and order is no work; forms without a byte order ignore it and
// every order other than 1 means R,G,B.
TEST(ConvertRowFormat, SameFormAndOrderLeavesTheRow) {
    struct Case {
        int form, orderIn, orderOut;
    } cases[] = {{24, 1, 1},  {24, 0, 7}, {32, 2, 0}, {16, 1, 1},
                 {16, -3, 0}, {0, 0, 1},  {8, 1, 0},  {3, 0, 0}};
    std::mt19937 rng(7);
    for (const Case &c : cases) {
        // Ten pixels of the widest form fill all 40 bytes; narrower forms leave a tail that must
        // survive too. Bit 15 of a word and the fourth byte of a 32-bit pixel are random here and
        // must also stay, although a real conversion clears them.
        std::vector<uint8_t> row = randomBytes(40, rng);
        const std::vector<uint8_t> before = row;
        EXPECT_EQ(Zo_ConvertRowFormat(row.data(), 10, c.form, c.form, c.orderIn, c.orderOut,
                                      nullptr, nullptr),
                  RC_SUCCESS);
        EXPECT_EQ(row, before) << "form " << c.form;
    }
}

// One pixel through each formula, as raw values (see getPixel).
TEST(ConvertRowFormat, WorkedValues) {
    std::vector<uint8_t> palette = table256(qxtest::paletteEntries({{30, 20, 10}, {200, 100, 50}}));
    // Raw values hold the first byte in memory in their low bits, so order 1 puts blue lowest.
    // Luminance is (2r + 5g + b + 4) >> 3: for (30,20,10) that is 174 >> 3 = 21. A 5-bit field n
    // widens to n << 3 | n >> 2, so 16 gives 128 + 4 = 132, and narrowing drops the low three
    // bits, so 132 gives 16 again.
    struct Case {
        const char *what;
        int bitsIn, orderIn;
        uint32_t in;
        int bitsOut, orderOut;
        uint32_t out;
    } cases[] = {
        {"luminance of (30,20,10)", 24, 1, 10 | 20 << 8 | 30 << 16, 0, 1, 21},
        {"luminance, R,G,B bytes", 24, 0, 30 | 20 << 8 | 10 << 16, 0, 1, 21},
        {"luminance of white", 32, 1, 0xFFFFFFFF, 0, 1, 255},
        {"luminance of a 5-5-5 word", 16, 1, 31 << 10, 0, 1, (2 * 255 + 4) >> 3},
        {"luminance of an entry", 1, 1, 1, 0, 1, (2 * 200 + 5 * 100 + 50 + 4) >> 3},
        {"index beyond the entries is black", 2, 1, 3, 24, 1, 0},
        {"gray to colour", 0, 1, 77, 24, 1, 77 | 77 << 8 | 77 << 16},
        {"gray to 32 bits, fourth byte 0", 0, 1, 77, 32, 0, 77 | 77 << 8 | 77 << 16},
        {"24 to 32 bits, fourth byte 0", 24, 1, 0x030201, 32, 1, 0x030201},
        {"32 to 32 bits swaps and clears", 32, 1, 0xEE030201, 32, 0, 0x010203},
        {"field 31 widens to 255", 16, 1, 31, 24, 1, 255},
        {"field 16 widens to 132", 16, 1, 16 << 5, 24, 1, 132 << 8},
        {"fields follow the order", 16, 0, 1 << 10 | 2 << 5 | 3, 24, 1, 8 | 16 << 8 | 24 << 16},
        {"bit 15 is ignored", 16, 1, 0x8000 | 31, 24, 1, 255},
        {"255 narrows to 31, 132 to 16", 24, 1, 255 | 132 << 8, 16, 1, 16 << 5 | 31},
        {"gray to 5-5-5", 0, 1, 132, 16, 1, 16 << 10 | 16 << 5 | 16},
        {"5-5-5 order swap", 16, 1, 0x8000 | 1 << 10 | 2, 16, 0, 2 << 10 | 1},
        {"entry to R,G,B bytes", 4, 1, 1, 24, 0, 200 | 100 << 8 | 50 << 16},
        {"nearest entry", 24, 1, 49 | 101 << 8 | 199 << 16, 4, 1, 1},
        {"nearest entry, R,G,B", 24, 0, 29 | 21 << 8 | 11 << 16, 8, 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> row(8, 0);
        setPixel(row.data(), 0, c.bitsIn, c.in);
        // Both entry tables are passed in each case; forms that hold no indices have no use for
        // them.
        ASSERT_EQ(Zo_ConvertRowFormat(row.data(), 1, c.bitsIn, c.bitsOut, c.orderIn, c.orderOut,
                                      palette.data(), palette.data()),
                  RC_SUCCESS)
            << c.what;
        // For 32-bit output the comparison covers the fourth byte, so it must come out 0.
        EXPECT_EQ(getPixel(row.data(), 0, c.bitsOut), c.out) << c.what;
    }
}

// A gray entry g reads as g exactly, whatever the table path.
TEST(ConvertRowFormat, GrayEntriesGiveTheirLevel) {
    // The luminance weights add up to 8, so a gray entry gives (8g + 4) >> 3 = g with no rounding
    // loss.
    const std::vector<uint8_t> entries = grayIdentity();
    std::vector<uint8_t> row(256);
    // Descending indices cover all 256 levels and differ from their positions, so output that
    // followed the position would fail.
    for (int i = 0; i < 256; ++i) row[i] = static_cast<uint8_t>(255 - i);
    const std::vector<uint8_t> before = row;
    ASSERT_EQ(Zo_ConvertRowFormat(row.data(), 256, 8, 0, 1, 0, entries.data(), nullptr),
              RC_SUCCESS);
    EXPECT_EQ(row, before);
}

TEST(GetRowBufferSize, LargerRowInWholeWordsPlusSlack) {
    // The larger row is rounded up to whole bytes, then to a multiple of 4, and 4 is added; form 0
    // counts as 8 bits a pixel. A result of 0 can only mean refusal, since even empty rows need 4.
    // At the limit, 2147483640 + 4 still fits in an int32_t, while 2147483644 + 4 does not.
    struct Case {
        int32_t w1, b1, w2, b2;
        size_t expected;
    } cases[] = {
        {10, 24, 10, 0, 36},  // 30 bytes -> 32 + 4
        {13, 1, 13, 24, 44},  // 39 bytes -> 40 + 4
        {13, 24, 13, 1, 44},  // either side may be the larger
        {7, 3, 7, 16, 20},    // 14 bytes -> 16 + 4
        {5, 3, 1, 0, 8},      // 2 bytes (15 bits) -> 4 + 4
        {0, 24, 0, 0, 4},     // nothing but the slack
        {100, 32, 3, 8, 404},
        {INT32_MAX - 7, 8, 1, 1, size_t{INT32_MAX} - 3},  // the largest that fits
        {INT32_MAX - 3, 0, 1, 1, 0},                      // one word more is too large
        {INT32_MAX, 32, 1, 0, 0},
        {-1, 24, 10, 24, 0},
        {10, 24, -5, 0, 0},
        {10, 12, 10, 24, 0},  // not a row form
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zo_GetRowBufferSize(c.w1, c.b1, c.w2, c.b2), c.expected)
            << c.w1 << "x" << c.b1 << " / " << c.w2 << "x" << c.b2;
    }
}

}  // namespace
