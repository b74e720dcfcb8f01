// Palettes: creation limits, clipped reads and writes, stale handles, gray
// ramps and a bitmap's colours.
#include <gtest/gtest.h>

#include <vector>

#include "qxtest.h"

namespace {

// Byte i holds i * 7 + 1 cut to eight bits, so entry 0 is 1, 8, 15, 22 and entry 1 starts at 29.
// The pattern repeats after 256 bytes, which is 64 entries.
std::vector<uint8_t> numbered(uint32_t count) {
    std::vector<uint8_t> e(count * 4);
    for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i * 7 + 1);
    return e;
}

TEST(KernelPalette, CreateAcceptsOneTo256Entries) {
    const qxtest::ResourceCheck check;
    // 257 entries are really there, so a count of 257 has to be refused for its size and not for
    // want of data.
    const auto e = numbered(257);
    EXPECT_EQ(Zo_CreatePalette(e.data(), 0), 0u);
    EXPECT_EQ(Zo_CreatePalette(e.data(), 257), 0u);
    EXPECT_EQ(Zo_CreatePalette(nullptr, 4), 0u);
    for (uint32_t n : {1u, 2u, 255u, 256u}) {
        const ZoHandle p = Zo_CreatePalette(e.data(), n);
        ASSERT_NE(p, 0u) << n;
        // One entry more than the largest palette, filled with 0xEE. Even for n = 256 the byte at
        // index 1024 exists, and it shows whether the read stopped after entry 255.
        std::vector<uint8_t> out(257 * 4, 0xEE);
        EXPECT_EQ(Zo_ReadPaletteColors(p, 0, 257, out.data()), n);
        EXPECT_TRUE(std::equal(e.begin(), e.begin() + n * 4, out.begin()));
        EXPECT_EQ(out[n * 4], 0xEE) << "nothing read past the end";
        EXPECT_EQ(Zo_DeletePalette(p), RC_SUCCESS);
    }
    EXPECT_TRUE(check.ok());
}

TEST(KernelPalette, ReadAndWriteStayInsideThePalette) {
    const qxtest::Palette palette(numbered(10));
    struct Case {
        uint32_t first, count, expected;
    };
    // The expected value is the part of first..first+count that lies in 0..10, so {8, 5} leaves
    // entries 8 and 9. The last two sums wrap to 1 in 32 bits; the answers 8 and 0 hold only if
    // the clipping does not rely on that sum.
    const Case cases[] = {{0, 10, 10}, {0, 11, 10}, {3, 4, 4}, {8, 5, 2},
                          {9, 1, 1},   {10, 1, 0},  {11, 3, 0}, {0, 0, 0},
                          {2, 0xFFFFFFFFu, 8}, {0xFFFFFFFFu, 2, 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> out(16 * 4, 0xEE);
        EXPECT_EQ(Zo_ReadPaletteColors(palette.handle(), c.first, c.count, out.data()), c.expected)
            << c.first << "+" << c.count;
        EXPECT_EQ(out[c.expected * 4], 0xEE);
        const std::vector<uint8_t> in(16 * 4, 0x5A);
        EXPECT_EQ(Zo_WritePaletteColors(palette.handle(), c.first, c.count, in.data()), c.expected);
    }
    std::vector<uint8_t> out(10 * 4);
    ASSERT_EQ(Zo_ReadPaletteColors(palette.handle(), 0, 10, out.data()), 10u);
    // The loop reads before it writes, and its first case already covers all ten entries, so
    // afterwards each byte is 0x5A.
    for (uint8_t v : out) EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(Zo_ReadPaletteColors(palette.handle(), 0, 1, nullptr), 0u);
    EXPECT_EQ(Zo_WritePaletteColors(palette.handle(), 0, 1, nullptr), 0u);
}

TEST(KernelPalette, StaleAndForgedHandlesAreRefused) {
    const auto e = numbered(4);
    const ZoHandle p = Zo_CreatePalette(e.data(), 4);
    ASSERT_NE(p, 0u);
    ASSERT_EQ(Zo_DeletePalette(p), RC_SUCCESS);
    std::vector<uint8_t> out(16);
    // The first handle was valid until the delete above, the second is zero and the third was not
    // handed out here. None may reach a palette.
    for (ZoHandle h : {p, ZoHandle{0}, ZoHandle{0xFFFFFFF0u}}) {
        EXPECT_EQ(Zo_DeletePalette(h), RC_BAD_PARAMETER) << h;
        EXPECT_EQ(Zo_ReadPaletteColors(h, 0, 4, out.data()), 0u) << h;
        EXPECT_EQ(Zo_WritePaletteColors(h, 0, 4, e.data()), 0u) << h;
    }
    // A bitmap's handle is not a palette.
    qxtest::Bitmap b(4, 4, 24);
    EXPECT_EQ(Zo_ReadPaletteColors(b.desc()->KernelStorage, 0, 1, out.data()), 0u);
    EXPECT_EQ(Zo_DeletePalette(b.desc()->KernelStorage), RC_BAD_PARAMETER);
    // The refused delete must leave the bitmap's storage alive, so the bitmap still has to pass
    // its check.
    EXPECT_EQ(Zo_CheckBitmap(b.desc()), RC_SUCCESS);
}

TEST(KernelPalette, GrayPaletteIsTheRoundedRamp) {
    const qxtest::ResourceCheck check;
    for (int bits = 1; bits <= 8; ++bits) {
        const ZoHandle p = Zo_MakeGrayPalette(bits);
        ASSERT_NE(p, 0u) << bits;
        std::vector<uint8_t> out(256 * 4);
        // Asking for 256 entries at each depth shows the true size: 2 for one bit, 256 for eight.
        EXPECT_EQ(Zo_ReadPaletteColors(p, 0, 256, out.data()), 1u << bits);
        out.resize((size_t{1} << bits) * 4);
        EXPECT_EQ(out, qxtest::grayRampEntries(bits)) << bits;
        Zo_DeletePalette(p);
    }
    const ZoHandle p3 = Zo_MakeGrayPalette(3);
    uint8_t e[8 * 4];
    Zo_ReadPaletteColors(p3, 0, 8, e);
    // Level i is i * 255 / 7 rounded to nearest: 2 gives 72.86 and so 73, 3 gives 109.29 and so
    // 109.
    const uint8_t levels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e[i * 4 + 1], levels[i]) << i;
    Zo_DeletePalette(p3);
    for (int bits : {-1, 0, 9, 16, 24}) EXPECT_EQ(Zo_MakeGrayPalette(bits), 0u) << bits;
    EXPECT_TRUE(check.ok());
}

TEST(KernelPalette, BitmapColorsComeFromItsPalette) {
    const auto e = numbered(16);
    qxtest::Bitmap b(5, 3, 4, ZO_ORDER_BGR, e);
    std::vector<uint8_t> out(16 * 4);
    EXPECT_EQ(Zo_ReadBitmapColors(b.desc(), 0, 16, out.data()), 16u);
    EXPECT_EQ(out, e);
    // Only entries 14 and 15 are left from 14 on, so five requested entries become two.
    EXPECT_EQ(Zo_ReadBitmapColors(b.desc(), 14, 5, out.data()), 2u);
    EXPECT_EQ(Zo_ReadBitmapColors(nullptr, 0, 16, out.data()), 0u);
    // A 24-bit bitmap made without colours answers zero entries, not an error code.
    qxtest::Bitmap direct(5, 3, 24);
    EXPECT_EQ(Zo_ReadBitmapColors(direct.desc(), 0, 16, out.data()), 0u);
}

}  // namespace
