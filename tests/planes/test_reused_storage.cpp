// Planes and merge results are made without clearing and may land on the
// storage of discarded bitmaps: every row they hold must still be what the
// operation wrote, padding zero, and zero where a refusal stopped it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "plane_test_support.h"
#include "qximg.h"

namespace {

using qxtest::Bitmap;

constexpr int32_t kWidth = 2047;  // odd: every plane row has padding
constexpr int32_t kHeight = 1400;  // planes and result above 2 MB each

// Makes and discards `count` bitmaps of this size and depth full of 0xFF
// bytes, so that their storage is kept dirty for the next ones.
void leaveDirtyStorage(int count, int32_t bits) {
    std::vector<BitmapDescriptor> dirty(static_cast<size_t>(count));
    for (auto &d : dirty) {
        ASSERT_EQ(Zo_MakeBitmap(&d, 1, kWidth, kHeight, bits, 1, 0, 0), RC_SUCCESS);
        const std::vector<uint8_t> ones(static_cast<size_t>(d.BytesPerLine), 0xFF);
        for (int32_t y = 0; y < kHeight; ++y)
            Zo_WriteBitmapRow(&d, ones.data(), y, static_cast<uint32_t>(ones.size()));
    }
    for (auto &d : dirty) Zo_DiscardBitmap(&d);
}

// Rows shown from the top: a run of written rows (every pixel byte nonzero),
// then zero rows; padding always zero. Returns the written rows, or -1.
int writtenRows(const BitmapDescriptor &b, int32_t pixelBytes) {
    int written = 0;
    bool ended = false;
    for (int32_t y = 0; y < b.Height; ++y) {
        const std::vector<uint8_t> row = planetest::shownRow(b, y);
        int nonzero = 0;
        for (int32_t i = 0; i < pixelBytes; ++i) nonzero += row[static_cast<size_t>(i)] != 0;
        for (size_t i = static_cast<size_t>(pixelBytes); i < row.size(); ++i)
            if (row[i] != 0) return -1;
        if (nonzero == pixelBytes && !ended) {
            ++written;
        } else if (nonzero == 0) {
            ended = true;
        } else {
            return -1;
        }
    }
    return written;
}

TEST(PlanesOnReusedStorage, RowsAreWrittenWholeOrClearedAfterARefusal) {
    std::mt19937 rng(17);
    Bitmap source(kWidth, kHeight, 24);
    source.fillWith([&](int32_t, int32_t) { return 0x010101u | rng(); });  // no zero byte
    for (const int refusedAt : {0, 40}) {  // 0: never refused
        SCOPED_TRACE(refusedAt);
        leaveDirtyStorage(3, 0);
        planetest::PlaneSet planes;
        {
            qxtest::ProgressLog log(refusedAt, 0);
            EXPECT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0),
                      refusedAt == 0 ? RC_SUCCESS : 0);
        }
        for (int j = 0; j < 3; ++j) {
            const int written = writtenRows(planes.d[j], kWidth);
            if (refusedAt == 0) {
                EXPECT_EQ(written, kHeight) << j;
            } else {
                EXPECT_GT(written, 0) << j;
                EXPECT_LT(written, kHeight) << j;
            }
        }
        if (refusedAt != 0) continue;

        leaveDirtyStorage(1, 24);
        planetest::Created merged;
        EXPECT_EQ(Zo_ColorMergeBitmap(&merged.d, planes.p, 0), RC_SUCCESS);
        EXPECT_EQ(writtenRows(merged.d, 3 * kWidth), kHeight);
        for (const int32_t y : {0, kHeight / 2, kHeight - 1}) {
            EXPECT_EQ(std::memcmp(planetest::shownRow(merged.d, y).data(),
                                  planetest::shownRow(*source.desc(), y).data(), 3 * kWidth),
                      0)
                << y;
        }
        Zo_DiscardBitmap(&merged.d);
        leaveDirtyStorage(1, 24);
        {
            qxtest::ProgressLog log(60, 0);
            EXPECT_EQ(Zo_ColorMergeBitmap(&merged.d, planes.p, 0), 0);
        }
        const int written = writtenRows(merged.d, 3 * kWidth);
        EXPECT_GT(written, 0);
        EXPECT_LT(written, kHeight);
    }
}

}  // namespace
