// Operations on many threads at once: each thread runs its own sequence on
// its own bitmaps with its own progress callback and noise seed, and must get
// exactly what the same sequence gives alone on a fresh thread; threads that
// share one bitmap are kept apart by its lock. Meant for ThreadSanitizer.
#include <gtest/gtest.h>

#include "alone_and_together.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "qximg.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;

constexpr int kThreads = 8;

// What one thread saw: per operation its status, outputs and progress
// percentages, then the bitmap's rows and palette.
struct JobRecord {
    std::vector<int64_t> results;
    std::vector<std::vector<int32_t>> progress;
    std::vector<uint8_t> pixels;
    bool operator==(const JobRecord &) const = default;
};

using Operation = std::function<void(BitmapDescriptor *, std::vector<int64_t> &)>;

int64_t sum(const std::vector<uint8_t> &bytes) {
    int64_t s = 0;
    for (size_t i = 0; i < bytes.size(); ++i) s += int64_t(bytes[i]) * int64_t(i % 251 + 1);
    return s;
}

// Splits into planes and merges them back, recording the merged pixels.
void separateAndMerge(BitmapDescriptor *b, uint32_t kind, std::vector<int64_t> &out) {
    BitmapDescriptor planes[4]{};
    BitmapDescriptor *p[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    out.push_back(Zo_ColorSeparateBitmap(b, p, kind));
    BitmapDescriptor merged{};
    out.push_back(Zo_ColorMergeBitmap(&merged, p, kind));
    if (merged.Flags & ZO_FLAG_ALLOCATED) {
        std::vector<uint8_t> row(static_cast<size_t>(merged.BytesPerLine));
        for (int32_t y = 0; y < merged.Height; ++y) {
            Zo_ReadBitmapRow(&merged, row.data(), y, static_cast<uint32_t>(row.size()));
            out.push_back(sum(row));
        }
        Zo_DiscardBitmap(&merged);
    }
    for (auto &plane : planes)
        if (plane.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&plane);
}

const std::vector<Operation> &operations() {
    static const std::vector<Operation> ops = {
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_ChangeBitmapContrast(b, 400)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_AddBitmapNoise(b, 300, 0)); },
        [](BitmapDescriptor *b, auto &o) {
            o.push_back(Zo_SpatialFilterBitmap(b, ZO_PREDEFINED_KERNEL(KernelLaplacian8)));
        },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_MedianFilterBitmap(b, 3)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_AverageFilterBitmap(b, 4)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_HistoEqualizeBitmap(b)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_ChangeBitmapHue(b, 70)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_AddBitmapNoise(b, 800, 2)); },
        [](BitmapDescriptor *b, auto &o) {
            int32_t angle = 0;
            o.push_back(Zo_DeskewBitmap(b, &angle));
            o.push_back(angle);
        },
        [](BitmapDescriptor *b, auto &o) {
            o.push_back(Zo_BinaryFilterBitmap(b, ZO_PREDEFINED_ELEMENT(BinaryMinSquare)));
        },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_DespeckleBitmap(b)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_MosaicBitmap(b, 3)); },
        [](BitmapDescriptor *b, auto &o) {
            uint32_t counts[256];
            o.push_back(Zo_GetBitmapHistogram(b, counts, 1));
            for (uint32_t c : counts) o.push_back(c);
        },
        [](BitmapDescriptor *b, auto &o) {
            uint32_t n = 0;
            o.push_back(Zo_GetBitmapColorCount(b, &n));
            o.push_back(n);
        },
        [](BitmapDescriptor *b, auto &o) { separateAndMerge(b, 1, o); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_SharpenBitmap(b, 500)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_EmbossBitmap(b, 2, 500)); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_ChangeBitmapSaturation(b, -300)); },
        [](BitmapDescriptor *b, auto &o) { separateAndMerge(b, 3, o); },
        [](BitmapDescriptor *b, auto &o) { o.push_back(Zo_GammaCorrectBitmap(b, 150)); },
    };
    return ops;
}

std::vector<uint8_t> randomColours(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<qxtest::Rgb> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    return qxtest::paletteEntries(colours);
}

// Thread t's bitmap: a different depth, order or region for each thread.
struct Shape {
    int32_t width, height, bits, order, rowDirection;
    std::vector<uint8_t> palette;
    bool region;
};

Shape shapeOf(int t) {
    switch (t) {
    case 0: return {48, 40, 0, 1, 0, {}, false};
    case 1: return {40, 33, 24, 1, 0, {}, false};
    case 2: return {37, 30, 32, 1, ZO_ROWS_BOTTOM_UP, {}, false};
    case 3: return {45, 28, 16, 1, 0, {}, false};
    case 4: return {41, 35, 8, 1, 0, randomColours(256, 4), false};
    case 5: return {50, 31, 4, 1, ZO_ROWS_BOTTOM_UP, randomColours(16, 5), false};
    case 6: return {64, 40, 1, 1, 0, qxtest::grayRampEntries(1), false};
    default: return {39, 36, 24, 0, 0, {}, true};
    }
}

// Thread t's whole job: two rounds of the operations from offset 3t, then
// one more that its callback refuses at its second call with value 10 + t.
JobRecord runJob(int t) {
    const Shape s = shapeOf(t);
    Bitmap b(s.width, s.height, s.bits, s.order, s.palette, s.rowDirection);
    std::mt19937 rng(100 + t);
    b.fillRandom(rng);
    if (s.region) {
        const ZoRect r{3, 2, s.width - 5, s.height - 4};
        Zo_SetBitmapRegionRect(b.desc(), &r);
    }
    JobRecord record;
    const auto &ops = operations();
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < ops.size(); ++i) {
            const qxtest::ProgressLog log;
            ops[(i + 3 * t) % ops.size()](b.desc(), record.results);
            record.progress.push_back(log.calls());
        }
    }
    {
        const qxtest::ProgressLog log(2, 10 + t);
        record.results.push_back(Zo_ChangeBitmapIntensity(b.desc(), 250));
        record.progress.push_back(log.calls());
    }
    record.pixels = b.allRows();
    const auto palette = b.paletteBytes();
    record.pixels.insert(record.pixels.end(), palette.begin(), palette.end());
    record.results.push_back(Zo_GetBitmapLockCount(b.desc()));
    return record;
}

TEST(Threads, EightThreadsMatchTheirRunsAlone) {
    const qxtest::ResourceCheck check;
    // Each job alone on a fresh thread, one after another, then all at once.
    const auto [alone, together] = qxtest::runAloneAndTogether<JobRecord>(kThreads, runJob);

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(together[t].results, alone[t].results) << "thread " << t;
        EXPECT_EQ(together[t].progress, alone[t].progress) << "thread " << t;
        EXPECT_EQ(together[t].pixels, alone[t].pixels) << "thread " << t;
        // The refused last operation returned this thread's own value.
        EXPECT_EQ(alone[t].results[alone[t].results.size() - 2], 10 + t);
        ASSERT_FALSE(alone[t].progress.empty());
        ASSERT_FALSE(alone[t].progress.front().empty());
        EXPECT_EQ(alone[t].progress.front().front(), 0);
        EXPECT_EQ(alone[t].progress.front().back(), 100);
    }
    // Finished threads have given their seed blocks back.
    EXPECT_TRUE(check.ok());
}

TEST(Threads, EqualBitmapsOnFreshThreadsGetEqualNoise) {
    const qxtest::ResourceCheck check;
    std::vector<std::vector<uint8_t>> first(kThreads), second(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Bitmap b(33, 17, 24);
            b.fill(0x808080);
            start.arrive_and_wait();
            Zo_AddBitmapNoise(b.desc(), 500, 0);
            first[t] = b.allRows();
            Zo_AddBitmapNoise(b.desc(), 500, 0);
            second[t] = b.allRows();
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(first[t], first[0]) << "thread " << t;
        EXPECT_EQ(second[t], second[0]) << "thread " << t;
    }
    // The second call continues the thread's sequence.
    EXPECT_NE(second[0], first[0]);
    EXPECT_TRUE(check.ok());
}

// Two threads change one bitmap with whole-bitmap operations while a third
// takes the lock and reads it: every operation holds the lock from its first
// row to its last, so a reader always sees a uniform bitmap (it starts
// uniform and each operation maps equal pixels to equal pixels).
struct SharedRun {
    int badStatus = 0, badProgress = 0, mixedReads = 0, locksLeft = 0;
};

SharedRun shareOneBitmap() {
    Bitmap shared(40, 30, 24);
    shared.fill(0x0A0A0A);
    BitmapDescriptor *d = shared.desc();

    std::vector<int32_t> expectedProgress;
    {
        Bitmap solo(40, 30, 24);
        const qxtest::ProgressLog log;
        Zo_InvertBitmap(solo.desc());
        expectedProgress = log.calls();
    }

    constexpr int kRounds = 60;
    std::atomic<int> badStatus{0}, badProgress{0}, mixedReads{0};
    std::latch start(3);
    auto changer = [&](bool invert) {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            const qxtest::ProgressLog log;
            const int r = invert ? Zo_InvertBitmap(d) : Zo_ChangeBitmapIntensity(d, 100);
            if (r != RC_SUCCESS) ++badStatus;
            if (log.calls() != expectedProgress) ++badProgress;
        }
    };
    std::thread a(changer, true), b(changer, false);
    std::thread reader([&] {
        start.arrive_and_wait();
        std::vector<uint8_t> first(static_cast<size_t>(d->BytesPerLine)), row(first.size());
        for (int i = 0; i < kRounds; ++i) {
            const uint32_t token = Zo_LockBitmap(d);
            Zo_ReadBitmapRow(d, first.data(), 0, static_cast<uint32_t>(first.size()));
            for (int32_t y = 1; y < d->Height; ++y) {
                Zo_ReadBitmapRow(d, row.data(), y, static_cast<uint32_t>(row.size()));
                if (row != first) ++mixedReads;
            }
            for (size_t x = 1; x < first.size(); ++x)
                if (first[x] != first[0]) ++mixedReads;
            Zo_UnlockBitmap(d, token);
            std::this_thread::yield();
        }
    });
    a.join();
    b.join();
    reader.join();
    return {badStatus.load(), badProgress.load(), mixedReads.load(), Zo_GetBitmapLockCount(d)};
}

TEST(Threads, SharedBitmapIsChangedOneOperationAtATime) {
    const qxtest::ResourceCheck check;
    const SharedRun run = shareOneBitmap();
    EXPECT_EQ(run.badStatus, 0);
    EXPECT_EQ(run.badProgress, 0);
    EXPECT_EQ(run.mixedReads, 0);
    EXPECT_EQ(run.locksLeft, 0);
    EXPECT_TRUE(check.ok());
}

}  // namespace

// One thread deskews a shared page again and again while another runs hue,
// noise and histograms restricted to the page's region: deskew must never
// let the region operations see the bitmap without its region (their
// histograms count exactly the region's pixels) and nothing may race.
struct DeskewRun {
    int badStatus = 0, wrongAreas = 0, histograms = 0, locksLeft = 0;
    int32_t firstAngle = 0;
};

DeskewRun deskewAgainstRegionOperations() {
    constexpr int32_t kW = 160, kH = 96;
    Bitmap page(kW, kH, 24);
    // Lines rising to the right, so that deskew measures and turns.
    page.fillWith([](int32_t x, int32_t y) {
        return (y + x / 12) % 16 == 0 ? 0x101010u : 0xF0F0F0u;
    });
    const ZoRect rect{17, 11, kW - 23, kH - 19};
    if (Zo_SetBitmapRegionRect(page.desc(), &rect) != RC_SUCCESS) return {1, 0, 0, 0, 0};
    const uint64_t area = uint64_t(rect.right - rect.left) * uint64_t(rect.bottom - rect.top);
    BitmapDescriptor *d = page.desc();

    std::atomic<bool> done{false};
    std::atomic<int> badStatus{0}, wrongAreas{0}, histograms{0};
    int32_t firstAngle = 0;
    std::latch start(2);
    std::thread deskewer([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 12; ++i) {
            int32_t angle = 0;
            if (Zo_DeskewBitmap(d, &angle) != RC_SUCCESS) ++badStatus;
            if (i == 0) firstAngle = angle;
        }
        done = true;
    });
    std::thread regionWork([&] {
        start.arrive_and_wait();
        for (int i = 0; !done || i < 6; ++i) {
            if (Zo_ChangeBitmapHue(d, 40) != RC_SUCCESS) ++badStatus;
            if (Zo_AddBitmapNoise(d, 200, 0) != RC_SUCCESS) ++badStatus;
            uint32_t counts[256];
            if (Zo_GetBitmapHistogram(d, counts, ZO_CHANNEL_LUMINANCE) != RC_SUCCESS) ++badStatus;
            uint64_t total = 0;
            for (uint32_t c : counts) total += c;
            if (total != area) ++wrongAreas;
            ++histograms;
        }
    });
    deskewer.join();
    regionWork.join();
    return {badStatus.load(), wrongAreas.load(), histograms.load(), Zo_GetBitmapLockCount(d),
            firstAngle};
}

TEST(Threads, DeskewNeverHidesTheRegionFromOtherThreads) {
    const qxtest::ResourceCheck check;
    const DeskewRun run = deskewAgainstRegionOperations();
    EXPECT_EQ(run.badStatus, 0);
    EXPECT_NE(run.firstAngle, 0) << "the page was not turned";
    EXPECT_GE(run.histograms, 6);
    EXPECT_EQ(run.wrongAreas, 0);
    EXPECT_EQ(run.locksLeft, 0);
    EXPECT_TRUE(check.ok());
}
