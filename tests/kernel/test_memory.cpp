// Kernel memory blocks, live counts, injected allocation failures, the
// per-thread progress callback and the bit-count table.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "qxtest.h"

namespace {

TEST(KernelMemory, BlocksAreCountedAndFreed) {
    const qxtest::ResourceCheck check;
    // Size 0 still yields a real block: it is non-null, counts as live and has to be freed like
    // any other.
    void *a = Zo_AllocMemory(0, 0);
    void *b = Zo_AllocMemory(0, 0);
    void *c = Zo_AllocBlock(100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, b) << "size 0 gives distinct blocks";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
    EXPECT_EQ(check.blockDelta(), 3);
    Zo_FreeMemory(a);
    Zo_FreeMemory(b);
    Zo_FreeMemory(c);
    Zo_FreeMemory(nullptr);
    EXPECT_TRUE(check.ok());
}

TEST(KernelMemory, ZeroedFlagZeroesTheBlock) {
    // Dirty the allocator's free list first so that zeroes are not a given.
    for (int i = 0; i < 4; ++i) {
        // Same size as the zeroed request below, which makes it likely that the allocator hands
        // back memory still full of 0xA5.
        auto *d = static_cast<uint8_t *>(Zo_AllocBlock(4096));
        ASSERT_NE(d, nullptr);
        std::memset(d, 0xA5, 4096);
        Zo_FreeMemory(d);
    }
    auto *z = static_cast<uint8_t *>(Zo_AllocMemory(4096, ZO_MEMORY_ZEROED));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(z[i], 0) << i;
    Zo_FreeMemory(z);
}

// The sizes near SIZE_MAX would wrap if anything were added to them before the check: SIZE_MAX - 8
// plus 16 becomes 7, and a tiny block would be returned as a huge one. The shift by 40 needs a
// 64-bit size_t.
TEST(KernelMemory, AbsurdSizesAreRefused) {
    const qxtest::ResourceCheck check;
    EXPECT_EQ(Zo_AllocMemory((size_t{1} << 40) + 1, 0), nullptr);
    EXPECT_EQ(Zo_AllocBlock(SIZE_MAX), nullptr);
    EXPECT_EQ(Zo_AllocMemory(SIZE_MAX - 8, ZO_MEMORY_ZEROED), nullptr);
    EXPECT_TRUE(check.ok());
}

TEST(KernelMemory, FailureCountdownCountsEveryAllocation) {
    const qxtest::ResourceCheck check;
    {
        // Two allocations may succeed, here one block and one palette, which shows that different
        // kinds share one countdown. After that a block, a palette and a bitmap each fail until
        // the guard leaves its scope.
        const qxtest::FailAllocations fail(2);
        void *a = Zo_AllocMemory(8, 0);
        const ZoHandle p = Zo_MakeGrayPalette(2);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(p, 0u);
        EXPECT_EQ(Zo_AllocBlock(8), nullptr);
        EXPECT_EQ(Zo_CreatePalette(qxtest::grayRampEntries(1).data(), 2), 0u);
        BitmapDescriptor d{};
        EXPECT_EQ(Zo_MakeBitmap(&d, 1, 4, 4, 8, 1, 0, 0), RC_NO_MEMORY);
        Zo_FreeMemory(a);
        Zo_DeletePalette(p);
    }
    void *b = Zo_AllocBlock(8);
    EXPECT_NE(b, nullptr) << "failing is off again";
    Zo_FreeMemory(b);
    EXPECT_TRUE(check.ok());
}

TEST(KernelMemory, FailureCountdownIsPerThread) {
    const qxtest::FailAllocations fail(0);
    void *other = nullptr;
    std::thread t([&] { other = Zo_AllocBlock(8); });
    t.join();
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(Zo_AllocBlock(8), nullptr);
    // The block came from the other thread and is freed on this one, after the join has made the
    // pointer safe to read.
    Zo_FreeMemory(other);
}

int32_t callbackA(int32_t) { return 1; }
int32_t callbackB(int32_t) { return 0; }

TEST(KernelProgress, CallbackIsPerThreadAndReturnsThePrevious) {
    // The callback found at the start is put back at the end, so later tests on this thread do not
    // inherit one of these.
    const ProgressCallback start = Zo_SetProgressCallback(callbackA);
    EXPECT_EQ(Zo_QueryProgressCallback(), &callbackA);
    EXPECT_EQ(Zo_SetProgressCallback(callbackB), &callbackA);
    // Starts as a non-null value, so the null seen afterwards must come from the query made in the
    // new thread.
    ProgressCallback seen = callbackA;
    std::thread t([&] { seen = Zo_QueryProgressCallback(); });
    t.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(Zo_QueryProgressCallback(), &callbackB);
    EXPECT_EQ(Zo_SetProgressCallback(start), &callbackB);
}

TEST(KernelBitCount, TableHoldsPopcounts) {
    const uint8_t *t = Zo_GetBitCountTable();
    ASSERT_NE(t, nullptr);
    // The expected count is built bit by bit, independent of the table: 0xB0 is 10110000 and gives
    // 3.
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        for (int b = 0; b < 8; ++b) n += (v >> b) & 1;
        EXPECT_EQ(t[v], n) << v;
    }
}

}  // namespace
