// The scan clean-up functions and the kernel's quarter turns and flips on
// many threads at once, each on bitmaps of its own: every thread must get
// exactly what its sequence gives alone on a fresh thread (statuses,
// measurements, progress and the final pixels). Meant for ThreadSanitizer.
#include <gtest/gtest.h>

#include "alone_and_together.h"

#include <cstdint>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "qxclean.h"
#include "qxkrn_geometry.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;

constexpr int kThreads = 8;

struct Record {
    std::vector<int> statuses;
    std::vector<int64_t> results;  // measurements, levels, bounds, sizes
    std::vector<std::vector<int32_t>> progress;
    std::vector<uint8_t> pixels;
    bool operator==(const Record &) const = default;
};

// Thread t's page: a depth of its own, lines of text-like slope 3t - 10 in
// 128 on light, a dark frame along the edges.
struct Shape {
    int32_t bits;
    std::vector<uint8_t> palette;
    int32_t rowDirection;
};

Shape shapeOf(int t) {
    switch (t % 5) {
    case 0: return {0, {}, 0};
    case 1: return {24, {}, ZO_ROWS_BOTTOM_UP};
    case 2: return {1, qxtest::grayRampEntries(1), 0};
    case 3: return {4, qxtest::grayRampEntries(4), ZO_ROWS_BOTTOM_UP};
    default: return {32, {}, 0};
    }
}

void drawPage(Bitmap &b, int t) {
    const int32_t w = b.width(), h = b.height(), slope = 3 * t - 10;
    const uint32_t white = b.bits() <= 8 ? (1u << b.bits()) - 1 : 0xFFFFFFu;
    b.fillWith([&](int32_t x, int32_t stored) {
        const int32_t y = b.storedRow(stored);  // as displayed
        if (x < 3 || y < 2 || x >= w - 3 || y >= h - 2) return 0u;
        const int32_t line = y + (x * slope) / 128;
        return (line % 11 == 0 && x % 17 < 13) ? 0u : white;
    });
}

// Runs one call under a recording callback (refusing at call `refuseAt` with
// `value` when given) and keeps its status.
template <class F>
void record(Record &r, F call, int refuseAt = 0, int32_t value = 0) {
    const qxtest::ProgressLog log(refuseAt, value);
    r.statuses.push_back(call());
    r.progress.push_back(log.calls());
}

Record runJob(int t) {
    const Shape s = shapeOf(t);
    Bitmap b(200 + 7 * t, 150 - 5 * t, s.bits, ZO_ORDER_BGR, s.palette, s.rowDirection);
    drawPage(b, t);
    BitmapDescriptor *d = b.desc();
    Record r;
    ZoSkewMeasure m{};
    record(r, [&] { return Zo_MeasureSkew(d, &m, ZO_SKEW_FINE); });
    r.results.insert(r.results.end(), {m.angle, m.coarseAngle, m.confidence, m.verdict, m.atLimit});
    uint64_t found = 0;
    record(r, [&] { return Zo_RemovePageBorder(d, 128, 1000, &found); });
    r.results.push_back(static_cast<int64_t>(found));
    record(r, [&] { return Zo_StraightenBitmap(d, &m, ZO_SKEW_FORCE | ZO_SKEW_FINE, 0); });
    r.results.push_back(m.angle);
    ZoRect bounds{};
    record(r, [&] { return Zo_GetContentBounds(d, 32, &bounds); });
    r.results.insert(r.results.end(), {bounds.left, bounds.top, bounds.right, bounds.bottom});
    record(r, [&] { return Zo_TurnBitmapQuarters(d, 1 + t % 3); });
    record(r, [&] { return Zo_FlipBitmap(d, t % 2 == 0 ? ZO_FLIP_HORIZONTAL : ZO_FLIP_VERTICAL); });
    const ZoRect keep{t, 2 * t, d->Width - 3, d->Height - t};
    record(r, [&] { return Zo_CropBitmap(d, &keep); });
    int32_t level = -1;
    record(r, [&] { return Zo_OtsuLevel(d, &level); });
    r.results.push_back(level);
    // Refused at its second report with this thread's own value: unchanged.
    record(r, [&] { return Zo_BinarizeBitmap(d, ZO_BINARIZE_SAUVOLA, 0, 15, 340); }, 2, 10 + t);
    record(r, [&] { return Zo_BinarizeBitmap(d, ZO_BINARIZE_SAUVOLA, 0, 15, 200 + 50 * t); });
    record(r, [&] { return Zo_TurnBitmapQuarters(d, -1 - t); });
    r.results.insert(r.results.end(), {d->Width, d->Height, d->BitsPerPixel, Zo_GetBitmapLockCount(d)});
    r.pixels = b.allRows();
    const auto palette = b.paletteBytes();
    r.pixels.insert(r.pixels.end(), palette.begin(), palette.end());
    return r;
}

TEST(CleanupThreads, EightThreadsMatchTheirRunsAlone) {
    const qxtest::ResourceCheck check;
    const auto [alone, together] = qxtest::runAloneAndTogether<Record>(kThreads, runJob);

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(together[t].statuses, alone[t].statuses) << "thread " << t;
        EXPECT_EQ(together[t].results, alone[t].results) << "thread " << t;
        EXPECT_EQ(together[t].progress, alone[t].progress) << "thread " << t;
        EXPECT_EQ(together[t].pixels, alone[t].pixels) << "thread " << t;
        // Every call but the refused one succeeded; the refusal came back as it was.
        std::vector<int> expected(11, RC_SUCCESS);
        expected[8] = 10 + t;
        EXPECT_EQ(alone[t].statuses, expected) << "thread " << t;
        const std::vector<int64_t> &res = alone[t].results;
        ASSERT_GE(res.size(), 2u);
        EXPECT_EQ(res[res.size() - 2], 1) << "thread " << t << " ends 1-bit";
        EXPECT_EQ(res.back(), 0) << "thread " << t << ": a lock was left";
        for (const auto &calls : alone[t].progress) {
            ASSERT_FALSE(calls.empty()) << "thread " << t;
            EXPECT_EQ(calls.front(), 0) << "thread " << t;
        }
    }
    // Measured slopes differ from thread to thread: the pages are their own.
    EXPECT_NE(alone[0].results[0], alone[kThreads - 1].results[0]);
    EXPECT_TRUE(check.ok());
}

}  // namespace
