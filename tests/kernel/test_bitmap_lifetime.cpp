// What a held lock keeps alive: the pixels of a bitmap discarded by the
// thread that holds its lock (until its last unlock), regions replaced or
// freed while the lock is held (for descriptors that still name them), and
// refusals of calls that would pull a bitmap from under its holder. Also the
// commit limit of new storage, against the machine's own figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qxtest.h"

namespace {

TEST(KernelLifetime, DiscardByTheHolderKeepsPixelsUntilTheLastUnlock) {
    const qxtest::ResourceCheck check;
    {
        qxtest::Bitmap b(40, 6, 24);
        b.fill(0x0A0B0C);
        BitmapDescriptor copy = *b.desc();
        const uint32_t outer = Zo_LockBitmap(b.desc());
        const uint32_t inner = Zo_LockBitmap(b.desc());
        ASSERT_NE(inner, 0u);
        uint8_t *row = Zo_GetBitmapRowAddress(b.desc(), 5);
        ASSERT_NE(row, nullptr);
        const int64_t objects = Zo_GetLiveObjectCount();

        Zo_DiscardBitmap(b.desc());
        // The handles are gone at once: nothing reaches the bitmap any more.
        EXPECT_EQ(b.desc()->Flags & ZO_FLAG_ALLOCATED, 0u);
        EXPECT_EQ(b.desc()->KernelStorage, 0u);
        EXPECT_LT(Zo_GetLiveObjectCount(), objects);
        EXPECT_EQ(Zo_CheckBitmap(&copy), RC_BAD_BITMAP);
        EXPECT_EQ(Zo_LockBitmap(&copy), 0u);
        uint8_t out[4];
        EXPECT_EQ(Zo_ReadBitmapRow(&copy, out, 0, 4), RC_BAD_BITMAP);
        // The holder's row address still points at live pixels (AddressSanitizer
        // would report a read or write of freed storage).
        EXPECT_EQ(row[0], 0x0C);
        row[119] = 0x55;
        Zo_UnlockBitmap(&copy, inner);
        EXPECT_EQ(row[1], 0x0B);
        Zo_UnlockBitmap(&copy, outer);
    }
    EXPECT_TRUE(check.ok());
}

TEST(KernelLifetime, RegionReplacedWhileLockedAnswersUntilUnlock) {
    const qxtest::ResourceCheck check;
    {
        qxtest::Bitmap b(20, 10, 8);
        const ZoRect first{2, 3, 9, 7};
        ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &first), RC_SUCCESS);
        const uint32_t token = Zo_LockBitmap(b.desc());
        const BitmapDescriptor before = *b.desc();  // what an operation copies
        using Change = int (*)(BitmapDescriptor *);
        const Change changes[] = {
            [](BitmapDescriptor *d) { return Zo_FreeBitmapRegion(d); },
            [](BitmapDescriptor *d) {
                const ZoRect all{0, 0, 20, 10};
                return Zo_SetBitmapRegionRect(d, &all);
            },
        };
        for (const Change change : changes) ASSERT_EQ(change(b.desc()), RC_SUCCESS);
        // The copy still names the first region, and it still answers.
        EXPECT_EQ(Zo_CheckBitmap(&before), RC_SUCCESS);
        ZoRect bounds{};
        ASSERT_EQ(Zo_GetRegionBounds(&before, nullptr, &bounds), RC_SUCCESS);
        EXPECT_EQ(bounds.left, 2);
        EXPECT_EQ(bounds.right, 9);
        EXPECT_EQ(bounds.bottom - bounds.top, 4);
        int32_t spans[2] = {};
        uint32_t n = 0;
        ASSERT_EQ(Zo_GetRegionRowSpans(&before, bounds.top, spans, &n), RC_SUCCESS);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(spans[0], 2);
        EXPECT_EQ(spans[1], 9);
        // The caller's descriptor has the whole-bitmap region.
        ASSERT_EQ(Zo_GetRegionBounds(b.desc(), nullptr, &bounds), RC_SUCCESS);
        EXPECT_EQ(bounds.right - bounds.left, 20);
        Zo_UnlockBitmap(b.desc(), token);
        // Let go: the old region is gone, and a copy naming it is refused.
        EXPECT_EQ(Zo_CheckBitmap(&before), RC_BAD_BITMAP);
        ASSERT_EQ(Zo_GetRegionRowSpans(&before, 4, spans, &n), RC_SUCCESS);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_TRUE(check.ok());
}

TEST(KernelLifetime, HolderCannotMakeOverItsBitmapOrDeleteItsPalette) {
    const qxtest::ResourceCheck check;
    {
        qxtest::Bitmap b(9, 4, 4, 1, qxtest::grayRampEntries(4));
        const BitmapDescriptor before = *b.desc();
        const uint32_t token = Zo_LockBitmap(b.desc());
        EXPECT_EQ(Zo_MakeBitmap(b.desc(), ZO_MEMORY_KIND_MAIN, 3, 3, 24, 1, 0, 0), RC_BAD_BITMAP);
        EXPECT_EQ(std::memcmp(b.desc(), &before, sizeof before), 0) << "descriptor changed";
        EXPECT_EQ(Zo_DeletePalette(b.desc()->Palette), RC_BAD_PARAMETER);
        Zo_UnlockBitmap(b.desc(), token);
        // Without the lock the palette is still the bitmap's own.
        EXPECT_EQ(Zo_DeletePalette(b.desc()->Palette), RC_BAD_PARAMETER);
        EXPECT_EQ(Zo_CheckBitmap(b.desc()), RC_SUCCESS);
        // Discarded first, a new bitmap may be made in the descriptor at once.
        const uint32_t again = Zo_LockBitmap(b.desc());
        Zo_DiscardBitmap(b.desc());
        EXPECT_EQ(Zo_MakeBitmap(b.desc(), ZO_MEMORY_KIND_MAIN, 3, 3, 24, 1, 0, 0), RC_SUCCESS);
        Zo_UnlockBitmap(&before, again);
        EXPECT_EQ(Zo_GetBitmapLockCount(b.desc()), 0);
    }
    EXPECT_TRUE(check.ok());
}

// MemAvailable + SwapFree of /proc/meminfo, in bytes (0 when unreadable).
uint64_t availableBytes() {
    std::FILE *f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[256];
    uint64_t total = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1 ||
            std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) {
            total += uint64_t{kb} * 1024;
        }
    }
    std::fclose(f);
    return total;
}

// 24-bit rows of 65536 pixels (196608 bytes): the height that holds `bytes`.
int32_t rowsFor(uint64_t bytes) { return static_cast<int32_t>(bytes / 196608 + 1); }

TEST(KernelCommitLimit, RefusesMoreThanTheMachineCanCommit) {
    const uint64_t available = availableBytes();
    if (available == 0) GTEST_SKIP() << "no /proc/meminfo";
    // Just above (an eighth more, so that memory freed meanwhile elsewhere
    // does not make room for it); never touched.
    const uint64_t above = available + available / 8;
    BitmapDescriptor d{};
    EXPECT_EQ(Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, 65536, rowsFor(above), 24, 1, 0, 0),
              RC_NO_MEMORY);
    EXPECT_EQ(d.Flags & ZO_FLAG_ALLOCATED, 0u);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_SANITIZED 1
#endif

TEST(KernelCommitLimit, CountsLiveBitmapsNotYetInMemory) {
#ifdef QX_SANITIZED
    GTEST_SKIP() << "sanitizer allocators touch large blocks";
#else
    const uint64_t available = availableBytes();
    if (available == 0) GTEST_SKIP() << "no /proc/meminfo";
    // Each of the two fits alone; both do not, though neither is touched.
    const int32_t rows = rowsFor(available / 5 * 3);
    BitmapDescriptor first{}, second{};
    ASSERT_EQ(Zo_MakeBitmap(&first, ZO_MEMORY_KIND_MAIN, 65536, rows, 24, 1, 0, 0), RC_SUCCESS);
    EXPECT_EQ(Zo_MakeBitmap(&second, ZO_MEMORY_KIND_MAIN, 65536, rows, 24, 1, 0, 0),
              RC_NO_MEMORY);
    Zo_DiscardBitmap(&first);
    // Gone again, the storage no longer counts.
    EXPECT_EQ(Zo_MakeBitmap(&second, ZO_MEMORY_KIND_MAIN, 65536, rows, 24, 1, 0, 0), RC_SUCCESS);
    Zo_DiscardBitmap(&second);
#endif
}

}  // namespace
