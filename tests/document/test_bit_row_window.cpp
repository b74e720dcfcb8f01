// The word-row window of the 1-bit paths: every window bit and pad word
// against the picture with its edges repeated, for windows around, above and
// below the output row, rings shorter than the window, both row orders, and
// bands whose outside rows are overwritten after open (as a neighbouring band
// does) yet still read as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "document/bit_row_window.h"
#include "qxtest.h"

namespace {

TEST(BitRowWindow, WindowBitsAndPadsRepeatTheEdges) {
    struct Case {
        int32_t width, height, first, last;
        size_t leftWords, rightWords;
        int32_t y0, y1, direction;
    } cases[] = {
        {70, 9, -1, 1, 1, 1, 0, 9, 0},
        {64, 9, -2, 3, 0, 2, 0, 9, ZO_ROWS_BOTTOM_UP},
        {1, 5, -3, 3, 2, 3, 0, 5, 0},                    // ring of the whole image
        {130, 12, -3, 2, 1, 2, 4, 8, ZO_ROWS_BOTTOM_UP},  // band inside
        {9, 12, -2, 4, 1, 1, 0, 5, 0},                   // first band
        {9, 12, -4, 2, 1, 1, 7, 12, 0},                  // last band
        {200, 7, 0, 3, 1, 1, 2, 6, 0},                   // rows below only
        {33, 7, -3, 0, 1, 1, 1, 7, 0},                   // rows above only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " rows " << c.first
                                          << ".." << c.last << " band " << c.y0 << ".." << c.y1);
        qxtest::Bitmap bitmap(c.width, c.height, 1, ZO_ORDER_BGR, {}, c.direction);
        std::mt19937 rng(uint32_t(c.width * 31 + c.y0));
        std::vector<uint8_t> shown(size_t(c.width) * size_t(c.height));
        for (auto &v : shown) v = uint8_t(rng() & 1);
        bitmap.fillWith([&](int32_t x, int32_t stored) {
            return uint32_t(shown[size_t(bitmap.storedRow(stored)) * size_t(c.width) + size_t(x)]);
        });
        const qx::BitRowAccess access(bitmap.desc());
        qx::BitRowWindow window;
        ASSERT_EQ(window.open(access, {c.first, c.last, c.leftWords, c.rightWords}, c.y0, c.y1),
                  RC_SUCCESS);
        ASSERT_EQ(window.rowWords(), size_t(c.width + 63) / 64);
        // Neighbouring bands write their rows after this band's window is open.
        for (int32_t y = 0; y < c.height; ++y)
            if (y < c.y0 || y >= c.y1)
                for (int32_t x = 0; x < c.width; ++x) bitmap.setShown(x, y, 1 - bitmap.getShown(x, y));
        const int64_t from = -int64_t(64 * c.leftWords);
        const int64_t to = int64_t(64 * (window.rowWords() + c.rightWords));
        for (int32_t y = c.y0; y < c.y1; ++y) {
            window.advance(y);
            for (int32_t dy = c.first; dy <= c.last; ++dy) {
                const int32_t r = std::clamp(y + dy, 0, c.height - 1);
                const uint64_t *row = window.row(dy);
                for (int64_t x = from; x < to; ++x) {
                    const int64_t clamped = std::clamp<int64_t>(x, 0, c.width - 1);
                    const uint64_t word = row[x >= 0 ? x / 64 : -((-x + 63) / 64)];
                    const unsigned bit = unsigned((x % 64 + 64) % 64);
                    ASSERT_EQ((word >> (63 - bit)) & 1, shown[size_t(r) * size_t(c.width) + size_t(clamped)])
                        << "y " << y << " dy " << dy << " x " << x;
                }
            }
        }
    }
}

TEST(BitRowWindow, FillListsTheWindowFromItsFirstRow) {
    qxtest::Bitmap bitmap(8, 5, 1);
    bitmap.fillWith([](int32_t x, int32_t y) { return uint32_t(x == y); });  // row y: bit y set
    const qx::BitRowAccess access(bitmap.desc());
    qx::BitRowWindow window;
    ASSERT_EQ(window.open(access, {-2, 1, 1, 1}, 0, 5), RC_SUCCESS);
    const uint64_t *rows[4] = {};
    window.advance(0);
    window.advance(1);
    window.fill(rows);
    const int32_t expected[4] = {0, 0, 1, 2};  // rows -1, 0, 1, 2 of output row 1
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rows[k][0] >> 56, 0x80u >> expected[k]) << k;
}

TEST(BitRowWindow, AnEmptyBandOrABandPastTheImageIsRefused) {
    qxtest::Bitmap bitmap(8, 5, 1);
    qxtest::ResourceCheck resources;
    {
        const qx::BitRowAccess access(bitmap.desc());
        qx::BitRowWindow window;
        EXPECT_EQ(window.open(access, {-1, 1, 1, 1}, 3, 3), RC_NO_MEMORY);
        EXPECT_EQ(window.open(access, {-1, 1, 1, 1}, 2, 6), RC_NO_MEMORY);
    }
    EXPECT_TRUE(resources.ok({bitmap.desc()}));
}

}  // namespace
