// The row window: every window row and pad pixel against the image with its
// edges repeated, for windows around, above and below the output row, rings
// shorter than the window, bands starting inside the image, logical and
// stored row order, one and three bytes a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frame/bands.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;

TEST(RowWindow, WindowRowsAndPadsRepeatTheEdges) {
    struct Case {
        int32_t width, height, bits;
        qx::RowWindowShape shape;
        int32_t y0, y1;
        int32_t direction;
    } cases[] = {
        {5, 7, 0, {-1, 1, 1, 1, false}, 0, 7, 0},
        {5, 7, 24, {-1, 1, 1, 1, true}, 0, 7, ZO_ROWS_BOTTOM_UP},
        {6, 9, 0, {-1, 2, 1, 1, false}, 0, 9, 0},
        {4, 9, 0, {-3, 2, 4, 2, true}, 3, 8, ZO_ROWS_BOTTOM_UP},  // band inside
        {4, 2, 24, {-2, 3, 2, 3, false}, 0, 2, 0},                // ring of 2 rows
        {3, 6, 0, {1, 3, 0, 2, true}, 1, 6, 0},                   // rows below only
        {3, 6, 0, {-3, -1, 2, 0, false}, 2, 6, 0},                // rows above only
        {1, 1, 0, {-2, 2, 2, 2, true}, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " bits " << c.bits
                                          << " rows " << c.shape.first << ".." << c.shape.last
                                          << " band " << c.y0 << ".." << c.y1);
        Bitmap bitmap(c.width, c.height, c.bits, ZO_ORDER_BGR, {}, c.direction);
        const uint32_t channels = c.bits == 24 ? 0x010101u : 1u;
        auto value = [&](int32_t x, int32_t stored) {
            return static_cast<uint32_t>(16 * stored + x + 1) * channels;
        };
        bitmap.fillWith(value);
        qx::RowProcessorScope p;
        ASSERT_EQ(p.open(bitmap.desc(), qx::RowWholeBitmap), RC_SUCCESS);
        qx::RowWindow window;
        ASSERT_EQ(window.open(p.get(), c.shape, c.y0, c.y1), RC_SUCCESS);
        const int b = window.bytesPerPixel();
        ASSERT_EQ(b, c.bits == 24 ? 3 : 1);
        for (int32_t y = c.y0; y < c.y1; ++y) {
            window.advance(y);
            for (int32_t dy = c.shape.first; dy <= c.shape.last; ++dy) {
                const int32_t r = std::clamp(y + dy, 0, c.height - 1);
                const int32_t stored = c.shape.logical ? bitmap.storedRow(r) : r;
                const uint8_t *row = window.row(dy);
                for (int32_t x = -c.shape.padLeft; x < c.width + c.shape.padRight; ++x) {
                    const uint32_t want = value(std::clamp(x, 0, c.width - 1), stored) & 0xff;
                    for (int k = 0; k < b; ++k)
                        ASSERT_EQ(row[x * b + k], want) << "y " << y << " dy " << dy << " x " << x;
                }
            }
        }
    }
}

TEST(RowWindow, FillListsTheWindowFromItsFirstRow) {
    Bitmap bitmap(3, 5, 0);
    bitmap.fillWith([](int32_t x, int32_t y) { return static_cast<uint32_t>(10 * y + x); });
    qx::RowProcessorScope p;
    ASSERT_EQ(p.open(bitmap.desc(), qx::RowWholeBitmap), RC_SUCCESS);
    qx::RowWindow window;
    ASSERT_EQ(window.open(p.get(), qx::RowWindowShape{-2, 1, 1, 1, false}, 0, 5), RC_SUCCESS);
    const uint8_t *rows[4] = {};
    window.advance(0);
    window.advance(1);
    window.fill(rows);
    const uint8_t firsts[4] = {0, 0, 10, 20};  // rows -1, 0, 1, 2 of output row 1
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rows[k][0], firsts[k]) << k;
}

// Bands of one in-place filter: every band's window opened first, then the
// whole bitmap overwritten (as the other bands would store their rows); each
// band still reads the rows as they were, halo rows included.
TEST(RowWindow, BandWindowsOpenedFirstKeepTheirHalos) {
    const int32_t width = 6, height = 23, bands = 4;
    for (int32_t direction : {0, int32_t(ZO_ROWS_BOTTOM_UP)}) {
        Bitmap bitmap(width, height, 0, ZO_ORDER_BGR, {}, direction);
        auto value = [](int32_t x, int32_t stored) { return static_cast<uint32_t>(10 * stored + x); };
        bitmap.fillWith(value);
        qx::RowProcessorScope p;
        ASSERT_EQ(p.open(bitmap.desc(), qx::RowWholeBitmap), RC_SUCCESS);
        const qx::RowWindowShape shape{-3, 2, 1, 1, true};
        qx::RowWindow windows[bands];
        for (int32_t b = 0; b < bands; ++b) {
            const qx::BandRows r = qx::bandRows(height, bands, b);
            ASSERT_EQ(windows[b].open(p.get(), shape, r.first, r.last), RC_SUCCESS);
        }
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) bitmap.set(x, y, 255);
        for (int32_t b = 0; b < bands; ++b) {
            const qx::BandRows r = qx::bandRows(height, bands, b);
            for (int32_t y = r.first; y < r.last; ++y) {
                // A band's own rows are read as it goes: restore each just
                // before its first read, as no other band writes it.
                const int32_t own = std::min(y + shape.last, r.last - 1);
                for (int32_t k = r.first; k <= own; ++k)
                    for (int32_t x = 0; x < width; ++x) bitmap.set(x, bitmap.storedRow(k), value(x, bitmap.storedRow(k)));
                windows[b].advance(y);
                for (int32_t dy = shape.first; dy <= shape.last; ++dy) {
                    const int32_t row = bitmap.storedRow(std::clamp(y + dy, 0, height - 1));
                    ASSERT_EQ(windows[b].row(dy)[0], value(0, row)) << "band " << b << " y " << y << " dy " << dy;
                    ASSERT_EQ(windows[b].row(dy)[width], value(width - 1, row));
                }
            }
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) bitmap.set(x, y, 255);
        }
    }
}

// In place: rows at and below the output row where they are stored, rows
// above from copies taken before the caller overwrote them, and each band's
// halo copied at open; one band walked after another over a bitmap that
// every earlier band has overwritten, stepping one or two rows at a time.
TEST(RowWindow, InPlaceRowsKeepTheOldPixelsAsTheCallerOverwrites) {
    const int32_t width = 5, height = 19;
    struct Case {
        qx::RowWindowShape shape;
        int32_t bands;
    } cases[] = {
        {{-1, 2, 0, 0, false, 2}, 1},
        {{-1, 2, 0, 0, false, 2}, 3},
        {{-2, 1, 0, 0, false, 1}, 4},
        {{-3, 3, 0, 0, false, 2}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "rows " << c.shape.first << ".." << c.shape.last << " step "
                                          << c.shape.inPlaceRows << " bands " << c.bands);
        Bitmap bitmap(width, height, 0);
        auto value = [](int32_t x, int32_t y) { return static_cast<uint32_t>(10 * y + x); };
        bitmap.fillWith(value);
        qx::RowProcessorScope p;
        ASSERT_EQ(p.open(bitmap.desc(), qx::RowWholeBitmap | qx::RowInPlace), RC_SUCCESS);
        std::vector<qx::RowWindow> windows(static_cast<size_t>(c.bands));
        for (int32_t b = 0; b < c.bands; ++b) {
            const qx::BandRows r = qx::bandRows(height, c.bands, b);
            ASSERT_EQ(windows[size_t(b)].open(p.get(), c.shape, r.first, r.last), RC_SUCCESS);
            ASSERT_TRUE(windows[size_t(b)].inPlace());
        }
        // Bands after the first have overwritten their rows already.
        for (int32_t b = c.bands - 1; b >= 0; --b) {
            const qx::BandRows r = qx::bandRows(height, c.bands, b);
            qx::RowWindow &window = windows[size_t(b)];
            for (int32_t y = r.first; y < r.last; y += c.shape.inPlaceRows) {
                window.advance(y);
                for (int32_t dy = c.shape.first; dy <= c.shape.last; ++dy) {
                    const int32_t row = std::clamp(y + dy, 0, height - 1);
                    for (int32_t x = 0; x < width; ++x)
                        ASSERT_EQ(window.row(dy)[x], value(x, row)) << "y " << y << " dy " << dy << " x " << x;
                }
                for (int32_t k = y; k < std::min(y + c.shape.inPlaceRows, r.last); ++k)
                    for (int32_t x = 0; x < width; ++x) bitmap.set(x, k, 255);
            }
        }
    }
    // Rows that need converting are copied as before, pads and all.
    Bitmap colour(4, 6, 4, ZO_ORDER_BGR, qxtest::grayRampEntries(4));
    qx::RowProcessorScope p;
    ASSERT_EQ(p.open(colour.desc(), qx::RowWholeBitmap | qx::RowInPlace), RC_SUCCESS);
    qx::RowWindow window;
    ASSERT_EQ(window.open(p.get(), qx::RowWindowShape{-1, 2, 1, 1, false, 2}, 0, 6), RC_SUCCESS);
    EXPECT_FALSE(window.inPlace());
}

}  // namespace
