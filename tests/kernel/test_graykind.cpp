// Gray kind: natural and reversed gray ramps at every palette depth, and
// the palettes, counts and depths that are not gray.
#include <gtest/gtest.h>

#include <vector>

#include "qxtest.h"

namespace {

TEST(KernelGrayKind, RampsAtEveryDepth) {
    for (int32_t bits = 1; bits <= 8; ++bits) {
        SCOPED_TRACE(bits);
        qxtest::Bitmap natural(3, 2, bits, 1, qxtest::grayRampEntries(bits));
        qxtest::Bitmap reversed(3, 2, bits, 1, qxtest::grayRampEntries(bits, true));
        EXPECT_EQ(Zo_GetGrayKind(natural.desc()), 1);
        EXPECT_EQ(Zo_GetGrayKind(reversed.desc()), 2);

        // One channel of one entry off by one: not gray any more.
        const int n = 1 << bits;
        for (int channel = 0; channel < 3; ++channel) {
            auto entries = qxtest::grayRampEntries(bits);
            const int entry = (n / 2) * 4 + channel;
            entries[entry] = static_cast<uint8_t>(entries[entry] ^ 1);
            qxtest::Bitmap off(3, 2, bits, 1, entries);
            EXPECT_EQ(Zo_GetGrayKind(off.desc()), 0) << channel;
        }
        // A ramp of the wrong length.
        if (bits < 8) {
            qxtest::Bitmap longer(3, 2, bits, 1, qxtest::grayRampEntries(bits + 1));
            EXPECT_EQ(Zo_GetGrayKind(longer.desc()), 0);
        }
        auto shorter = qxtest::grayRampEntries(bits);
        shorter.resize(shorter.size() - 4);
        if (!shorter.empty()) {
            qxtest::Bitmap b(3, 2, bits, 1, shorter);
            EXPECT_EQ(Zo_GetGrayKind(b.desc()), 0);
        }
    }
}

TEST(KernelGrayKind, ReservedByteDoesNotMatter) {
    auto entries = qxtest::grayRampEntries(2);
    for (size_t i = 3; i < entries.size(); i += 4) entries[i] = 0x99;
    qxtest::Bitmap b(3, 2, 2, 1, entries);
    EXPECT_EQ(Zo_GetGrayKind(b.desc()), 1);
}

TEST(KernelGrayKind, NotGray) {
    qxtest::Bitmap color(3, 2, 2, 1,
                         qxtest::paletteEntries({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}));
    EXPECT_EQ(Zo_GetGrayKind(color.desc()), 0);
    qxtest::Bitmap noPalette(3, 2, 8);
    EXPECT_EQ(Zo_GetGrayKind(noPalette.desc()), 0);
    for (int32_t bits : {16, 24, 32}) {
        qxtest::Bitmap direct(3, 2, bits);
        EXPECT_EQ(Zo_GetGrayKind(direct.desc()), 0) << bits;
    }
    // A gray bitmap (bits 0) seen through a descriptor that is unusable.
    qxtest::Bitmap gray(3, 2, 0);
    ASSERT_EQ(Zo_GetGrayKind(gray.desc()), 1);
    BitmapDescriptor d = *gray.desc();
    d.Flags = 0;
    EXPECT_EQ(Zo_GetGrayKind(&d), 0);
    EXPECT_EQ(Zo_GetGrayKind(nullptr), 0);
    d = *gray.desc();
    d.ColorCount = 255;
    EXPECT_EQ(Zo_GetGrayKind(&d), 0);
    // The 1-bit two-entry palette of black and white, and white and black.
    qxtest::Bitmap bw(3, 2, 1, 1, qxtest::paletteEntries({{0, 0, 0}, {255, 255, 255}}));
    qxtest::Bitmap wb(3, 2, 1, 1, qxtest::paletteEntries({{255, 255, 255}, {0, 0, 0}}));
    EXPECT_EQ(Zo_GetGrayKind(bw.desc()), 1);
    EXPECT_EQ(Zo_GetGrayKind(wb.desc()), 2);
}

}  // namespace
