// Bitmap locks: re-entrancy and depth on one thread, exclusion across
// threads, tokens that outlive descriptor changes, and release waiting for a
// lock held elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qxtest.h"

namespace {

using namespace std::chrono_literals;

// A lock that was not re-entrant would hang at the second call here, since both come from one
// thread. The count falls by one for each matching unlock, 2 to 1 to 0, and stays at 0 after a
// surplus one.
TEST(KernelLock, ReentrantWithDepth) {
    qxtest::Bitmap b(4, 4, 8);
    EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 0);
    const uint32_t t1 = Zo_LockBitmap(b.desc());
    const uint32_t t2 = Zo_LockBitmap(b.desc());
    ASSERT_NE(t1, 0u);
    ASSERT_NE(t2, 0u);
    EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 2);
    Zo_UnlockBitmap(b.desc(), t2);
    EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 1);
    // The token alone finds the bitmap, whatever became of the descriptor.
    BitmapDescriptor changed = *b.desc();
    changed.KernelStorage = 0;
    Zo_UnlockBitmap(&changed, t1);
    EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 0);
    Zo_UnlockBitmap(b.desc(), t1);  // one unlock too many: no effect
    EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 0);
    EXPECT_EQ(Zo_LockBitmap(b.desc()), t1) << "tokens are stable";
    Zo_UnlockBitmap(b.desc(), t1);
}

TEST(KernelLock, UnusableBitmapsGiveNoToken) {
    BitmapDescriptor d{};
    EXPECT_EQ(Zo_LockBitmap(nullptr), 0u);
    EXPECT_EQ(Zo_LockBitmap(&d), 0u);
    // With Flags set, the made-up storage handle itself has to be refused, not just a zeroed
    // descriptor.
    d.Flags = 1;
    d.KernelStorage = 0xFFFFFF00u;
    EXPECT_EQ(Zo_LockBitmap(&d), 0u);
    EXPECT_EQ(Zo_GetBitmapLockCount(&d), 0);
    EXPECT_EQ(Zo_GetBitmapLockCount(nullptr), 0);
    Zo_UnlockBitmap(&d, 0);
    Zo_UnlockBitmap(nullptr, 0xFFFFFF00u);
}

TEST(KernelLock, ExclusiveAcrossThreads) {
    qxtest::Bitmap b(4, 4, 8);
    const uint32_t token = Zo_LockBitmap(b.desc());
    std::atomic<bool> acquired{false};
    std::thread t([&] {
        // Were this unlock honoured, the lock below would succeed at once and acquired would turn
        // true while the main thread still sleeps.
        Zo_UnlockBitmap(b.desc(), token);  // not the owner: ignored
        const uint32_t mine = Zo_LockBitmap(b.desc());
        acquired = true;
        Zo_UnlockBitmap(b.desc(), mine);
    });
    // A slow start of the thread cannot fail the test: acquired is then still false. The sleep
    // only gives a wrongly granted lock time to show.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(acquired.load());
    EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 1);
    // Must come before the join, because the other thread cannot finish until it gets the lock.
    Zo_UnlockBitmap(b.desc(), token);
    t.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 0);
}

TEST(KernelLock, DiscardWaitsForTheHolderAndProceedsForTheCaller) {
    const qxtest::ResourceCheck check;
    {
        BitmapDescriptor d{};
        ASSERT_EQ(Zo_MakeBitmap(&d, 1, 4, 4, 8, 1, 0, 0), RC_SUCCESS);
        const uint32_t token = Zo_LockBitmap(&d);
        // This second lock takes the depth to two, so the discard has to cope with a nested hold.
        // Only one unlock follows, on a descriptor already cleared, and it must do no harm.
        Zo_LockBitmap(&d);
        Zo_DiscardBitmap(&d);  // the calling thread holds it: no wait
        EXPECT_EQ(d.Flags, 0u);
        Zo_UnlockBitmap(&d, token);
    }
    {
        BitmapDescriptor d{};
        ASSERT_EQ(Zo_MakeBitmap(&d, 1, 4, 4, 8, 1, 0, 0), RC_SUCCESS);
        std::atomic<int> stage{0};
        std::atomic<bool> stillThere{false};
        std::thread holder([&] {
            // The holder works on its own copy because the discard clears fields of d while this
            // thread is still running. Stage is set only after both the copy and the lock, so the
            // main thread cannot start the discard too early.
            const BitmapDescriptor copy = d;
            const uint32_t token = Zo_LockBitmap(&copy);
            stage = 1;
            std::this_thread::sleep_for(30ms);
            std::vector<uint8_t> row(copy.BytesPerLine);
            stillThere = Zo_ReadBitmapRow(&copy, row.data(), 0, copy.BytesPerLine) == 4;
            Zo_UnlockBitmap(&copy, token);
        });
        while (stage.load() == 0) std::this_thread::yield();
        Zo_DiscardBitmap(&d);
        holder.join();
        EXPECT_TRUE(stillThere.load()) << "storage lived until the holder let go";
    }
    EXPECT_TRUE(check.ok());
}

}  // namespace
