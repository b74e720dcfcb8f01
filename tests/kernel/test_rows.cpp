// Stored-row reads and writes: byte counts, partial reads from a pixel on,
// refused rows and buffers, and bounds taken from storage, not from a
// descriptor that claims more.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "qxtest.h"

namespace {

TEST(KernelRows, WholeRowsCopyAtMostBytesPerLine) {
    qxtest::Bitmap b(5, 3, 24);  // 16 bytes per row
    // Five pixels take 15 bytes and the row is padded to 16. The case table below relies on that
    // number, so the test stops here if it differs.
    ASSERT_EQ(b.desc()->BytesPerLine, 16);
    std::vector<uint8_t> in(40);
    // Values 1 to 40 are all different and non-zero, so copied bytes stand out from the zeroed row
    // and a shifted copy shows.
    std::iota(in.begin(), in.end(), 1);
    struct Case {
        uint32_t bytes;
        int32_t copied;
    };
    for (const Case &c : {Case{0, 0}, Case{7, 7}, Case{16, 16}, Case{40, 16}}) {
        // Clears row 1 before each case. Without this, the bytes past a short write would still
        // hold the data of an earlier case.
        std::vector<uint8_t> zero(16, 0);
        Zo_WriteBitmapRow(b.desc(), zero.data(), 1, 16);
        EXPECT_EQ(Zo_WriteBitmapRow(b.desc(), in.data(), 1, c.bytes), c.copied);
        std::vector<uint8_t> out(40, 0xEE);
        EXPECT_EQ(Zo_ReadBitmapRow(b.desc(), out.data(), 1, c.bytes), c.copied);
        for (int32_t i = 0; i < c.copied; ++i) EXPECT_EQ(out[i], in[i]);
        // At most 16 bytes are copied into 40, so this index is valid for each case; with 0 copied
        // it is the first byte.
        EXPECT_EQ(out[c.copied], 0xEE);
        const auto stored = b.row(1);
        for (int32_t i = c.copied; i < 16; ++i) EXPECT_EQ(stored[i], 0) << "left as it was";
    }
    // Rows 0 and 2 are not written at all, so this also expects a new bitmap to start out zeroed.
    EXPECT_EQ(b.row(0), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(b.row(2), std::vector<uint8_t>(16, 0));
}

TEST(KernelRows, RefusedRowsBuffersAndBitmaps) {
    qxtest::Bitmap b(5, 3, 8);
    std::vector<uint8_t> buf(64);
    BitmapDescriptor stale{};
    ASSERT_EQ(Zo_MakeBitmap(&stale, 1, 5, 3, 8, 1, 0, 0), RC_SUCCESS);
    // Taken before the discard, so it keeps the fields of a live bitmap whose storage is gone.
    const BitmapDescriptor copy = stale;
    Zo_DiscardBitmap(&stale);
    BitmapDescriptor unallocated = *b.desc();
    unallocated.Flags = 0;
    struct Case {
        const BitmapDescriptor *d;
        void *buffer;
        int32_t row;
        int32_t expected;
    };
    // The case with a discarded bitmap, a null buffer and row -1 expects RC_BAD_BITMAP, which
    // fixes the order: the bitmap is judged before the other arguments. The last case is valid and
    // uses the highest row; five 8-bit pixels are padded to 8 bytes, so all 8 are copied.
    const Case cases[] = {
        {nullptr, buf.data(), 0, RC_BAD_BITMAP},      {&copy, buf.data(), 0, RC_BAD_BITMAP},
        {&unallocated, buf.data(), 0, RC_BAD_BITMAP}, {b.desc(), nullptr, 0, RC_BAD_PARAMETER},
        {b.desc(), buf.data(), -1, RC_BAD_PARAMETER}, {b.desc(), buf.data(), 3, RC_BAD_PARAMETER},
        {&copy, nullptr, -1, RC_BAD_BITMAP},          {b.desc(), buf.data(), 2, 8},
    };
    for (const Case &c : cases) {
        auto *d = const_cast<BitmapDescriptor *>(c.d);
        EXPECT_EQ(Zo_ReadBitmapRow(d, c.buffer, c.row, 8), c.expected) << c.row;
        EXPECT_EQ(Zo_WriteBitmapRow(d, c.buffer, c.row, 8), c.expected) << c.row;
        EXPECT_EQ(Zo_ReadBitmapRowPart(d, c.buffer, c.row, 0, 8), c.expected) << c.row;
        const int32_t spans[2] = {0, 1};
        // Row copies return a byte count, while the span write returns a status, so a positive
        // count becomes RC_SUCCESS and error codes pass unchanged.
        const int expectedSpans = c.expected > 0 ? RC_SUCCESS : c.expected;
        EXPECT_EQ(Zo_WriteRegionRowSpans(d, c.buffer, c.row, 0, spans, 2), expectedSpans);
    }
}

TEST(KernelRows, PartStartsAtTheByteHoldingPixelX) {
    struct Case {
        int32_t bits, width, x;
        uint32_t bytes;
        int32_t offset, copied;
    };
    // The offset is x * bits / 8 rounded down: pixel 5 at 3 bits starts at bit 15, so the read
    // begins at byte 1. The count runs to the end of the padded row, so 20 such pixels in 8 bytes
    // leave 7. A negative x counts as 0 and an x past the width as the width, so 25 in a row of 10
    // starts at byte 10 and gets the 2 padding bytes.
    const Case cases[] = {
        {1, 40, 13, 100, 1, 7},   {1, 40, 8, 2, 1, 2},     {4, 9, 3, 100, 1, 7},
        {3, 20, 5, 100, 1, 7},    {8, 10, 10, 100, 10, 2}, {8, 10, 25, 100, 10, 2},
        {8, 10, -4, 5, 0, 5},     {24, 5, 2, 100, 6, 10},  {32, 3, 1, 8, 4, 8},
        {16, 7, 6, 100, 12, 4},   {24, 5, 5, 100, 15, 1},
    };
    for (const Case &c : cases) {
        qxtest::Bitmap b(c.width, 1, c.bits);
        std::vector<uint8_t> all(b.desc()->BytesPerLine);
        std::iota(all.begin(), all.end(), 1);
        b.setRow(0, all);
        std::vector<uint8_t> out(128, 0xEE);
        const int32_t n = Zo_ReadBitmapRowPart(b.desc(), out.data(), 0, c.x, c.bytes);
        EXPECT_EQ(n, c.copied) << c.bits << " x=" << c.x;
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(out[i], all[c.offset + i]);
        EXPECT_EQ(out[n], 0xEE);
    }
}

TEST(KernelRows, BoundsComeFromStorage) {
    qxtest::Bitmap b(4, 2, 8);  // 4 bytes per row
    // The copy names the same storage as b but claims far larger sizes.
    BitmapDescriptor liar = *b.desc();
    liar.Width = 1000;
    liar.Height = 1000;
    liar.BytesPerLine = 1000;
    std::vector<uint8_t> buf(1000, 0x77), out(1000);
    EXPECT_EQ(Zo_ReadBitmapRow(&liar, out.data(), 0, 1000), 4);
    EXPECT_EQ(Zo_WriteBitmapRow(&liar, buf.data(), 1, 1000), 4);
    // Row 2 lies within the claimed height but past the two rows that exist.
    EXPECT_EQ(Zo_ReadBitmapRow(&liar, out.data(), 2, 1000), RC_BAD_PARAMETER);
    // Pixel 900 is beyond the real row, so there are no bytes left: the answer is 0, not an error.
    EXPECT_EQ(Zo_ReadBitmapRowPart(&liar, out.data(), 0, 900, 1000), 0);
    const int32_t spans[2] = {0, 1000};
    // The span claims 1000 pixels; only the four real ones may be written, and the call still
    // succeeds.
    EXPECT_EQ(Zo_WriteRegionRowSpans(&liar, buf.data(), 0, 0, spans, 2), RC_SUCCESS);
    EXPECT_EQ(b.row(0), std::vector<uint8_t>(4, 0x77));
}

// Rows in place: each address sees what the copies see, rows sit
// BytesPerLine apart, and bad rows and bitmaps give no address.
TEST(KernelRows, AddressesAreTheStoredRows) {
    // At 4001 pixels of 24 bits a row takes over 12000 bytes, so 700 rows come to about 8.4
    // million.
    for (const int32_t height : {3, 700}) {  // small, and mapped storage
        qxtest::Bitmap b(4001, height, 24);
        const auto bytes = static_cast<uint32_t>(b.desc()->BytesPerLine);
        std::vector<uint8_t> in(bytes);
        for (int32_t y = 0; y < height; ++y) {
            // The row number shifts the pattern by 31, so neighbouring rows differ and an address
            // one row off is caught.
            for (uint32_t i = 0; i < bytes; ++i) in[i] = static_cast<uint8_t>(y * 31 + i);
            ASSERT_EQ(Zo_WriteBitmapRow(b.desc(), in.data(), y, bytes), static_cast<int32_t>(bytes));
        }
        for (const int32_t y : {0, height / 2, height - 1}) {
            const uint8_t *at = Zo_GetBitmapRowAddress(b.desc(), y);
            ASSERT_NE(at, nullptr);
            for (uint32_t i = 0; i < bytes; ++i) in[i] = static_cast<uint8_t>(y * 31 + i);
            EXPECT_EQ(std::vector<uint8_t>(at, at + bytes), in) << y;
            EXPECT_EQ(b.row(y), in) << y;
        }
        // The difference is positive: stored row 1 follows row 0 in memory.
        EXPECT_EQ(Zo_GetBitmapRowAddress(b.desc(), 1) - Zo_GetBitmapRowAddress(b.desc(), 0),
                  static_cast<ptrdiff_t>(bytes));
        EXPECT_EQ(Zo_GetBitmapRowAddress(b.desc(), -1), nullptr);
        EXPECT_EQ(Zo_GetBitmapRowAddress(b.desc(), height), nullptr);
    }
    BitmapDescriptor unallocated{};
    EXPECT_EQ(Zo_GetBitmapRowAddress(&unallocated, 0), nullptr);
    EXPECT_EQ(Zo_GetBitmapRowAddress(nullptr, 0), nullptr);
}

}  // namespace
