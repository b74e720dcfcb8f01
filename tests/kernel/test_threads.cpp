// Many threads on the kernel at once: each on bitmaps of its own, and
// several on one bitmap's regions, palette and lock. State must stay whole
// (run under ThreadSanitizer to see races).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qxtest.h"

namespace {

TEST(KernelThreads, IndependentBitmapsOnManyThreads) {
    const qxtest::ResourceCheck check;
    // Workers only count what goes wrong, and the count is judged on the main thread after the
    // joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                BitmapDescriptor d{};
                // Width varies by thread and depth by turn, 24 bits on even turns and the 8 given
                // before it on odd ones.
                if (Zo_MakeBitmap(&d, 1, 16 + t, 8, i % 2 ? 0 : 24, 1, 0, 0) != RC_SUCCESS) {
                    ++failures;
                    continue;
                }
                const ZoRect r{1, 1, 5, 5};
                const uint32_t token = Zo_LockBitmap(&d);
                if (Zo_SetBitmapRegionRect(&d, &r) != RC_SUCCESS) ++failures;
                uint64_t a = 0;
                Zo_GetRegionArea(&d, &a);
                // Columns and rows 1 to 4 make 16 pixels, and they fit even the smallest bitmap,
                // 16 x 8.
                if (a != 16) ++failures;
                void *block = Zo_AllocBlock(64);
                Zo_FreeMemory(block);
                Zo_UnlockBitmap(&d, token);
                Zo_DiscardBitmap(&d);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Looked at only after all threads have ended, when each bitmap has been discarded.
    EXPECT_TRUE(check.ok());
}

TEST(KernelThreads, OneBitmapSharedByThreads) {
    const qxtest::ResourceCheck check;
    {
        qxtest::Bitmap b(32, 32, 8, 1, qxtest::grayRampEntries(8));
        // The copies name the same storage and palette, but each thread sets the Region field of
        // its own record, so that field is not itself shared.
        const BitmapDescriptor shared = *b.desc();
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                BitmapDescriptor d = shared;  // each thread its own copy of the record
                std::vector<uint8_t> entries(1024);
                for (int i = 0; i < 200; ++i) {
                    const uint32_t token = Zo_LockBitmap(&d);
                    if (t % 2 == 0) {
                        // Only threads 0 and 2 set regions, 1 or 3 rows high and 1 to 32 columns
                        // wide.
                        const ZoRect r{0, 0, 1 + i % 32, 1 + t};
                        Zo_SetBitmapRegionRect(&d, &r);
                    }
                    // Room for 64 values is enough for any row here: 32 columns hold at most 16
                    // separate spans, 32 values.
                    int32_t spans[64];
                    uint32_t n = 0;
                    Zo_GetRegionRowSpans(&d, i % 32, spans, &n);
                    // A rectangle or the whole bitmap gives one span and an empty region none, so
                    // more than two values would mean a damaged answer.
                    if (n > 2) ++bad;
                    Zo_WritePaletteColors(d.Palette, 0, 256, entries.data());
                    // Only the count is checked, not the colours.
                    if (Zo_ReadBitmapColors(&d, 0, 256, entries.data()) != 256) ++bad;
                    Zo_UnlockBitmap(&d, token);
                }
                Zo_FreeBitmapRegion(&d);
            });
        }
        for (auto &th : threads) th.join();
        EXPECT_EQ(bad.load(), 0);
        // Each thread pairs its locks with unlocks, so nothing may be left on the count seen
        // through b's own record.
        EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 0);
    }
    EXPECT_TRUE(check.ok());
}

}  // namespace
