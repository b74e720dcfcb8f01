// Bitmaps: descriptor layout, creation at every depth, refused arguments and
// sizes, owned palettes, release, unallocated descriptors, the consistency
// check and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qxtest.h"

namespace {

// Copies the value out of the descriptor's raw bytes, so the checks depend on where a field lies
// and not on its member name. The memcpy needs no alignment and breaks no aliasing rule. The
// offset is not checked: offset plus sizeof(T) must stay within the descriptor.
template <class T>
T fieldAt(const BitmapDescriptor &d, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&d) + offset, sizeof v);
    return v;
}

// Pins the binary layout of BitmapDescriptor: moving, resizing or reordering a member makes a
// check fail even where code that uses the member names would still compile.
TEST(KernelBitmap, FieldsSitAtTheirByteOffsets) {
    const qxtest::Palette pal(qxtest::grayRampEntries(4, true));
    BitmapDescriptor d;
    // The fill makes the zero checks below count: a field the call left unwritten would read back
    // as 0xCCCCCCCC.
    std::memset(&d, 0xCC, sizeof d);
    ASSERT_EQ(Zo_MakeBitmap(&d, 1, 37, 11, 4, ZO_ORDER_RGB, pal.handle(), ZO_ROWS_BOTTOM_UP),
              RC_SUCCESS);
    EXPECT_NE(fieldAt<uint32_t>(d, 0), 0u);
    EXPECT_EQ(fieldAt<int32_t>(d, 8), 37);
    EXPECT_EQ(fieldAt<int32_t>(d, 12), 11);
    EXPECT_EQ(fieldAt<int32_t>(d, 16), 4);
    EXPECT_EQ(fieldAt<int32_t>(d, 20), 20);  // 37 * 4 bits = 148 bits, rounded to 5 words
    EXPECT_EQ(fieldAt<uint32_t>(d, 32), 1u);
    EXPECT_EQ(fieldAt<uint32_t>(d, 36), 16u);
    EXPECT_NE(fieldAt<uint32_t>(d, 40), 0u);
    EXPECT_NE(fieldAt<uint32_t>(d, 40), pal.handle()) << "the bitmap owns a copy";
    EXPECT_EQ(fieldAt<int32_t>(d, 44), 2);
    EXPECT_EQ(fieldAt<int32_t>(d, 48), 0);
    EXPECT_EQ(fieldAt<int32_t>(d, 60), 0);
    EXPECT_EQ(fieldAt<uint32_t>(d, 68), 0u);
    // The eight 32-bit words at offsets 72 to 100 must all have been cleared by the call.
    for (size_t off = 72; off < 104; off += 4) EXPECT_EQ(fieldAt<uint32_t>(d, off), 0u) << off;
    Zo_DiscardBitmap(&d);
}

TEST(KernelBitmap, MakeAtEveryDepth) {
    struct Case {
        int32_t bits, width, reportedBits, bytesPerLine;
        bool withPalette;
        uint32_t colorCount;
        int grayKind;
    };
    // Rows are rounded up to whole 4-byte words: 33 pixels of 1 bit need two words, 8 bytes, while
    // 32 pixels fit in one. Depth 0 reports 8 bits and brings 256 colours of its own although no
    // palette is passed, whereas a plain 8-bit bitmap without one has no colours. At 16 and 24
    // bits a given palette leaves the colour count at 0.
    const Case cases[] = {
        {0, 5, 8, 8, false, 256, 1},  {1, 33, 1, 8, true, 2, 1},   {1, 32, 1, 4, false, 0, 0},
        {2, 17, 2, 8, true, 4, 1},    {3, 11, 3, 8, true, 8, 1},   {4, 8, 4, 4, true, 16, 1},
        {5, 7, 5, 8, true, 32, 1},    {6, 6, 6, 8, true, 64, 1},   {7, 5, 7, 8, true, 128, 1},
        {8, 5, 8, 8, true, 256, 1},   {8, 4, 8, 4, false, 0, 0},   {16, 3, 16, 8, true, 0, 0},
        {24, 3, 24, 12, false, 0, 0}, {24, 1, 24, 4, true, 0, 0},  {32, 3, 32, 12, false, 0, 0},
    };
    const qxtest::ResourceCheck check;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        // Depths 0, 16, 24 and 32 have no ramp of their own here, so they borrow the 8-bit one;
        // each case then has a palette at hand whether or not it passes it.
        const int32_t rampBits = c.bits >= 1 && c.bits <= 8 ? c.bits : 8;
        const qxtest::Palette pal(qxtest::grayRampEntries(rampBits));
        BitmapDescriptor d{};
        ASSERT_EQ(Zo_MakeBitmap(&d, 1, c.width, 3, c.bits, ZO_ORDER_BGR,
                                c.withPalette ? pal.handle() : 0, 0),
                  RC_SUCCESS);
        EXPECT_EQ(d.BitsPerPixel, c.reportedBits);
        EXPECT_EQ(d.BytesPerLine, c.bytesPerLine);
        EXPECT_EQ(d.ColorCount, c.colorCount);
        EXPECT_EQ(d.Palette != 0, c.colorCount != 0);
        EXPECT_EQ(Zo_GetGrayKind(&d), c.grayKind);
        EXPECT_EQ(Zo_CheckBitmap(&d), RC_SUCCESS);
        // The nonzero start value keeps the first read from passing if it reports success without
        // writing the buffer.
        std::vector<uint8_t> row(d.BytesPerLine, 0xEE);
        for (int32_t y = 0; y < 3; ++y) {
            ASSERT_EQ(Zo_ReadBitmapRow(&d, row.data(), y, d.BytesPerLine), d.BytesPerLine);
            for (uint8_t v : row) EXPECT_EQ(v, 0) << "rows start zero";
        }
        Zo_DiscardBitmap(&d);
        EXPECT_EQ(d.Flags & 1u, 0u);
        EXPECT_EQ(d.KernelStorage, 0u);
        EXPECT_EQ(d.Palette, 0u);
    }
    EXPECT_TRUE(check.ok());
}

TEST(KernelBitmap, MakeRefusesBadArguments) {
    const qxtest::ResourceCheck check;
    EXPECT_EQ(Zo_MakeBitmap(nullptr, 1, 4, 4, 8, 1, 0, 0), RC_BAD_PARAMETER);
    // Creating and then deleting a palette gives a handle that was once valid, which is a
    // different case from the made-up 0xFFFFFF00 below.
    const ZoHandle deleted = Zo_CreatePalette(qxtest::grayRampEntries(2).data(), 4);
    Zo_DeletePalette(deleted);
    struct Case {
        int32_t kind, width, height, bits;
        ZoHandle palette;
        int expected;
    };
    // The size limits are met closely as well as by far. A width of 0x7FFFFFFF at 8 bits is
    // INT32_MAX bytes, which the rounding to 4 lifts to 2^31, one too many. 0x10000000 bytes by
    // 0x1001 rows is 2^40 + 2^28 bytes, although the row size alone would be accepted.
    const Case cases[] = {
        {0, 4, 4, 8, 0, RC_BAD_PARAMETER},
        {3, 4, 4, 8, 0, RC_BAD_PARAMETER},
        {-1, 4, 4, 8, 0, RC_BAD_PARAMETER},
        {ZO_MEMORY_KIND_UNCLEARED, 4, 4, 8, 0, RC_SUCCESS},
        {1, 0, 4, 8, 0, RC_BAD_PARAMETER},
        {1, 4, 0, 8, 0, RC_BAD_PARAMETER},
        {1, -4, 4, 8, 0, RC_BAD_PARAMETER},
        {1, 4, -1, 8, 0, RC_BAD_PARAMETER},
        {1, 4, 4, 9, 0, RC_BAD_PARAMETER},
        {1, 4, 4, 15, 0, RC_BAD_PARAMETER},
        {1, 4, 4, 12, 0, RC_BAD_PARAMETER},
        {1, 4, 4, -8, 0, RC_BAD_PARAMETER},
        {1, 4, 4, 33, 0, RC_BAD_PARAMETER},
        {1, 4, 4, 4, deleted, RC_BAD_PARAMETER},
        {1, 4, 4, 8, 0xFFFFFF00u, RC_BAD_PARAMETER},
        // BytesPerLine past INT32_MAX.
        {1, 0x7FFFFFFF, 1, 32, 0, RC_BAD_PARAMETER},
        {1, 0x7FFFFFFF, 1, 8, 0, RC_BAD_PARAMETER},
        // Storage past 2^40 bytes, a little and by far.
        {1, 0x10000000, 0x1001, 8, 0, RC_BAD_PARAMETER},
        {1, 0x7FFFFFF0, 0x7FFFFFFF, 1, 0, RC_BAD_PARAMETER},
        // A palette is ignored from 16 bits on, stale or not.
        {1, 4, 4, 24, deleted, RC_SUCCESS},
    };
    for (const Case &c : cases) {
        BitmapDescriptor d;
        // A refused call must itself clear Flags and KernelStorage: with the fill left in place, a
        // caller would see nonzero values that look like an allocated bitmap.
        std::memset(&d, 0xCC, sizeof d);
        const int r = Zo_MakeBitmap(&d, c.kind, c.width, c.height, c.bits, 1, c.palette, 0);
        EXPECT_EQ(r, c.expected) << c.kind << " " << c.width << "x" << c.height << "x" << c.bits;
        if (r == RC_SUCCESS) {
            EXPECT_EQ(d.Palette, 0u);
            Zo_DiscardBitmap(&d);
        } else {
            EXPECT_EQ(d.Flags, 0u);
            EXPECT_EQ(d.KernelStorage, 0u);
        }
    }
    EXPECT_TRUE(check.ok());
}

TEST(KernelBitmap, OwnedPaletteOutlivesTheGivenOneAndDiesWithTheBitmap) {
    const qxtest::ResourceCheck check;
    const auto entries = qxtest::paletteEntries({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    const ZoHandle given = Zo_CreatePalette(entries.data(), 3);
    BitmapDescriptor d{};
    // Two bits allow four colours but the palette has three; ColorCount follows the palette and
    // not the depth.
    ASSERT_EQ(Zo_MakeBitmap(&d, 1, 4, 4, 2, 1, given, 0), RC_SUCCESS);
    EXPECT_EQ(d.ColorCount, 3u);
    // The source goes away before the colours are read, so the read can succeed only from the
    // bitmap's own copy.
    Zo_DeletePalette(given);
    std::vector<uint8_t> out(12);
    EXPECT_EQ(Zo_ReadBitmapColors(&d, 0, 3, out.data()), 3u);
    EXPECT_EQ(out, entries);
    // The handle is saved first because discarding sets the descriptor's Palette to 0. Reading
    // through the saved handle must then yield 0 entries, which shows that the owned palette was
    // released too.
    const ZoHandle owned = d.Palette;
    Zo_DiscardBitmap(&d);
    EXPECT_EQ(Zo_ReadPaletteColors(owned, 0, 3, out.data()), 0u);
    EXPECT_TRUE(check.ok());
}

TEST(KernelBitmap, DiscardIsSafeOnAnythingAndKeepsAForeignPalette) {
    Zo_DiscardBitmap(nullptr);
    BitmapDescriptor zero{};
    Zo_DiscardBitmap(&zero);
    // Flags claims an allocation but the storage handle belongs to nothing; discarding must still
    // clear the flags.
    BitmapDescriptor forged{};
    forged.Flags = 1;
    forged.KernelStorage = 0xFFFFFF00u;
    Zo_DiscardBitmap(&forged);
    EXPECT_EQ(forged.Flags, 0u);

    const qxtest::Palette mine(qxtest::grayRampEntries(1));
    // Taken after the palette is made, so that the palette belongs to the starting state and may
    // still be alive when the check is read at the end.
    const qxtest::ResourceCheck check;
    BitmapDescriptor d{};
    ASSERT_EQ(Zo_MakeBitmap(&d, 1, 4, 4, 24, 1, 0, 0), RC_SUCCESS);
    // The copy duplicates the storage handle and not the storage. Once d is discarded the copy's
    // handle is stale: the check must refuse it, and the second discard must not upset the
    // resource count.
    BitmapDescriptor copy = d;
    d.Palette = mine.handle();  // not the bitmap's: left alone
    Zo_DiscardBitmap(&d);
    EXPECT_EQ(d.Palette, mine.handle());
    EXPECT_EQ(Zo_ReadPaletteColors(mine.handle(), 0, 1, std::vector<uint8_t>(4).data()), 1u);
    EXPECT_EQ(Zo_CheckBitmap(&copy), RC_BAD_BITMAP) << "a copy of a discarded descriptor";
    Zo_DiscardBitmap(&copy);
    EXPECT_TRUE(check.ok());
}

TEST(KernelBitmap, InitDescriptorFillsAnUnallocatedOne) {
    struct Case {
        int32_t width, height, bits;
        int expected;
        int32_t reportedBits, bytesPerLine;
    };
    // Unlike Zo_MakeBitmap, this call accepts a size of 0 by 0, with rows of 0 bytes. Row sizes
    // round the same way: 10 pixels of 24 bits are 240 bits, so 8 words or 32 bytes.
    const Case cases[] = {
        {10, 2, 24, RC_SUCCESS, 24, 32}, {10, 2, 0, RC_SUCCESS, 8, 12},
        {0, 0, 8, RC_SUCCESS, 8, 0},     {9, 1, 1, RC_SUCCESS, 1, 4},
        {-1, 2, 8, RC_BAD_PARAMETER, 0, 0},   {2, -1, 8, RC_BAD_PARAMETER, 0, 0},
        {2, 2, 13, RC_BAD_PARAMETER, 0, 0},   {0x7FFFFFFF, 1, 32, RC_BAD_PARAMETER, 0, 0},
    };
    for (const Case &c : cases) {
        BitmapDescriptor d;
        std::memset(&d, 0xCC, sizeof d);
        EXPECT_EQ(Zo_InitBitmapDescriptor(&d, c.width, c.height, c.bits), c.expected);
        if (c.expected != RC_SUCCESS) continue;
        BitmapDescriptor want{};
        want.Width = c.width;
        want.Height = c.height;
        want.BitsPerPixel = c.reportedBits;
        want.BytesPerLine = c.bytesPerLine;
        // Comparing whole descriptors proves that every byte of the 0xCC fill was replaced, and
        // that nothing beyond size, depth and row bytes is set, not even a colour count at 8 bits.
        EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0) << c.width << "x" << c.bits;
        EXPECT_EQ(Zo_CheckBitmap(&d), RC_BAD_BITMAP);
    }
    EXPECT_EQ(Zo_InitBitmapDescriptor(nullptr, 1, 1, 8), RC_BAD_PARAMETER);
}

// Each case changes one field of a valid descriptor and expects the check to notice. The handles
// used include live ones of the wrong type or the wrong owner, so finding that a handle exists is
// not enough.
TEST(KernelBitmap, CheckRefusesDescriptorsThatDisagreeWithStorage) {
    // Gives the "other's region" case a live region handle that belongs to a different bitmap.
    qxtest::Bitmap other(4, 4, 8);
    const ZoRect rect{0, 0, 2, 2};
    ASSERT_EQ(Zo_SetBitmapRegionRect(other.desc(), &rect), RC_SUCCESS);
    qxtest::Bitmap b(6, 5, 4, 1, qxtest::grayRampEntries(4));
    const ZoHandle deleted = Zo_MakeGrayPalette(4);
    Zo_DeletePalette(deleted);
    using Change = void (*)(BitmapDescriptor &, const BitmapDescriptor &, ZoHandle);
    struct Case {
        const char *what;
        Change change;
    };
    // The width and height cases cannot be caught by size alone. At 4 bits, 6 and 7 pixels both
    // take one 4-byte word, and 4 rows fit easily in storage made for 5. The check therefore has
    // to compare with what the storage was created for.
    const Case cases[] = {
        {"not allocated", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.Flags = 0; }},
        {"forged storage", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.KernelStorage += 1000; }},
        {"palette as storage", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.KernelStorage = d.Palette; }},
        {"width", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.Width = 7; }},
        {"height", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.Height = 4; }},
        {"depth", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.BitsPerPixel = 8; }},
        {"row bytes", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.BytesPerLine = 8; }},
        {"color count", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.ColorCount = 257; }},
        {"stale palette", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle p) { d.Palette = p; }},
        {"storage as palette", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.Palette = d.KernelStorage; }},
        {"other's region", [](BitmapDescriptor &d, const BitmapDescriptor &o, ZoHandle) { d.Region = o.Region; }},
        {"forged region", [](BitmapDescriptor &d, const BitmapDescriptor &, ZoHandle) { d.Region = 0xFFFFFF00u; }},
    };
    ASSERT_EQ(Zo_CheckBitmap(b.desc()), RC_SUCCESS);
    EXPECT_EQ(Zo_CheckBitmap(nullptr), RC_BAD_BITMAP);
    for (const Case &c : cases) {
        // Working on a copy keeps the cases independent and leaves b's own descriptor intact for
        // its cleanup.
        BitmapDescriptor d = *b.desc();
        c.change(d, *other.desc(), deleted);
        EXPECT_EQ(Zo_CheckBitmap(&d), RC_BAD_BITMAP) << c.what;
    }
    // A missing palette is accepted even though ColorCount still holds its old value; only a
    // nonzero palette handle has to be a valid one.
    BitmapDescriptor noPalette = *b.desc();
    noPalette.Palette = 0;
    EXPECT_EQ(Zo_CheckBitmap(&noPalette), RC_SUCCESS);
}

TEST(KernelBitmap, EveryAllocationFailureLeavesNothingBehind) {
    const qxtest::ResourceCheck check;
    // The three depths take different palette paths: 0 brings its own, 4 copies the given one and
    // 24 ignores it. Each must still need just one allocation, so an owned palette may not cost a
    // second one.
    for (int32_t bits : {0, 4, 24}) {
        const qxtest::Palette pal(qxtest::grayRampEntries(4));
        BitmapDescriptor d{};
        // The sweep runs the setup, then the call, and hands each failure to the last function
        // with its number k. It ends with a call that succeeds, so d holds a live bitmap
        // afterwards and has to be discarded.
        const int failures = qxtest::sweepAllocationFailures(
            [&] { std::memset(&d, 0, sizeof d); },
            [&] { return Zo_MakeBitmap(&d, 1, 8, 8, bits, 1, pal.handle(), 0); },
            [&](int k) {
                EXPECT_EQ(d.Flags, 0u) << k;
                EXPECT_EQ(check.objectDelta(), 1) << "only the test's palette, k = " << k;
                EXPECT_EQ(check.blockDelta(), 0) << k;
            });
        EXPECT_EQ(failures, 1) << "one allocation per bitmap, bits " << bits;
        EXPECT_EQ(Zo_CheckBitmap(&d), RC_SUCCESS);
        Zo_DiscardBitmap(&d);
    }
    EXPECT_TRUE(check.ok());
}

// Storage from 2 MB on is mapped in its own 2 MB-aligned pages; around that
// size and past it, storage must still read as zeros, hold every row to the
// last byte, count as the bitmap's one allocation and go away on discard.
TEST(KernelBitmap, LargeStorageIsZeroFilledWholeAndOneAllocation) {
    struct Case {
        int32_t width, height, bits;
    };
    const Case cases[] = {
        {4096, 511, 0},   // 4 KB under 2 MB
        {4096, 512, 0},   // exactly 2 MB
        {4096, 513, 0},   // 4 KB over: a partly used last 2 MB page
        {1367, 1031, 24}, // rows of 4104 bytes, about 4 MB
    };
    const qxtest::ResourceCheck check;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        BitmapDescriptor d{};
        const int failures = qxtest::sweepAllocationFailures(
            [&] { std::memset(&d, 0, sizeof d); },
            [&] { return Zo_MakeBitmap(&d, 1, c.width, c.height, c.bits, 1, 0, 0); },
            [&](int k) {
                EXPECT_EQ(d.Flags, 0u) << k;
                EXPECT_EQ(check.objectDelta(), 0) << k;
            });
        EXPECT_EQ(failures, 1);
        ASSERT_EQ(Zo_CheckBitmap(&d), RC_SUCCESS);
        const uint32_t bytes = static_cast<uint32_t>(d.BytesPerLine);
        // Rows are moved at their full BytesPerLine, so padding must hold its value as well: 1367
        // pixels of 24 bits fill 4101 bytes, and the other 3 of the 4104 are compared too.
        std::vector<uint8_t> row(bytes), back(bytes);
        // One flag gathers the result over millions of bytes, so a failure is reported once and
        // not for each byte.
        bool zero = true;
        for (int32_t y = 0; y < d.Height; ++y) {
            ASSERT_EQ(Zo_ReadBitmapRow(&d, row.data(), y, bytes), static_cast<int32_t>(bytes));
            for (const uint8_t v : row) zero = zero && v == 0;
        }
        EXPECT_TRUE(zero);
        // The whole bitmap is written before any row is read back, so a row that spilled into an
        // earlier one would not go unnoticed there. Each row's pattern is the previous one shifted
        // by 7: row 0 starts 0, 1, 2 and row 1 starts 7, 8, 9.
        for (int32_t y = 0; y < d.Height; ++y) {
            for (uint32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(y * 7 + i);
            ASSERT_EQ(Zo_WriteBitmapRow(&d, row.data(), y, bytes), static_cast<int32_t>(bytes));
        }
        for (const int32_t y : {0, d.Height / 2, d.Height - 1}) {
            for (uint32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(y * 7 + i);
            ASSERT_EQ(Zo_ReadBitmapRow(&d, back.data(), y, bytes), static_cast<int32_t>(bytes));
            EXPECT_EQ(back, row) << "row " << y;
        }
        Zo_DiscardBitmap(&d);
    }
    EXPECT_TRUE(check.ok());
}

// Discarded large storage is kept and handed to the next bitmap of the same
// size: a bitmap of the main kind must still start zero where an earlier one
// left a pattern, and an uncleared one must hold every row written to it.
TEST(KernelBitmap, ReusedLargeStorageStartsZeroForTheMainKind) {
    const qxtest::ResourceCheck check;
    // The | 1 makes every byte odd and so never zero; no leftover byte can pass for a cleared one.
    // With seed 5, row 0 starts 5, 7, 7, 9.
    const auto fill = [](BitmapDescriptor &d, uint8_t seed) {
        const auto bytes = static_cast<uint32_t>(d.BytesPerLine);
        std::vector<uint8_t> row(bytes);
        for (int32_t y = 0; y < d.Height; ++y) {
            for (uint32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>((seed + y + i) | 1);
            Zo_WriteBitmapRow(&d, row.data(), y, bytes);
        }
    };
    // Compares every row with the pattern that fill wrote for the same seed, or with zeros, in
    // which case the seed is not used. Stops at the first byte that differs.
    const auto rowsAre = [](BitmapDescriptor &d, uint8_t seed, bool zero) {
        const auto bytes = static_cast<uint32_t>(d.BytesPerLine);
        std::vector<uint8_t> row(bytes);
        for (int32_t y = 0; y < d.Height; ++y) {
            Zo_ReadBitmapRow(&d, row.data(), y, bytes);
            for (uint32_t i = 0; i < bytes; ++i) {
                const uint8_t want = zero ? 0 : static_cast<uint8_t>((seed + y + i) | 1);
                if (row[i] != want) return false;
            }
        }
        return true;
    };
    // Later rounds begin with whatever storage the earlier ones gave back, so reuse is tried on
    // the first bitmap of a round too.
    for (int round = 0; round < 3; ++round) {
        BitmapDescriptor pattern{}, uncleared{}, main{};
        // Rows of 6144 bytes by 700 make about 4.1 MB, well past the 2 MB limit. All three bitmaps
        // share this size, since kept storage goes to a bitmap of the same size.
        ASSERT_EQ(Zo_MakeBitmap(&pattern, 1, 2048, 700, 24, 1, 0, 0), RC_SUCCESS);
        fill(pattern, 5);
        Zo_DiscardBitmap(&pattern);
        ASSERT_EQ(Zo_MakeBitmap(&uncleared, ZO_MEMORY_KIND_UNCLEARED, 2048, 700, 24, 1, 0, 0),
                  RC_SUCCESS);
        // What an uncleared bitmap holds at first is not checked, only what is written to it. Seed
        // 9 gives bytes 4 away from those of seed 5, so a row still holding the earlier pattern
        // would be found.
        fill(uncleared, 9);
        EXPECT_TRUE(rowsAre(uncleared, 9, false));
        Zo_DiscardBitmap(&uncleared);
        ASSERT_EQ(Zo_MakeBitmap(&main, 1, 2048, 700, 24, 1, 0, 0), RC_SUCCESS);
        EXPECT_TRUE(rowsAre(main, 0, true)) << round;
        Zo_DiscardBitmap(&main);
    }
    // Storage kept for reuse must not count as a leak, since every bitmap has been discarded by
    // now.
    EXPECT_TRUE(check.ok());
}

}  // namespace
