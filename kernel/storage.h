// Bitmap storage: geometry, zero-filled pixel rows, the palette and region
// the bitmap owns, and its lock. Kernel files reach it through
// resolveStorage, which costs one table lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "objects.h"
#include "reentrant_lock.h"

namespace qxk {

// Pixel storage of `bytes` bytes, or null; zero-filled unless `cleared` is
// false, when large storage may keep what an earlier bitmap left in it.
// Storage of 2 MB or more is its own 2 MB-aligned anonymous mapping advised
// for transparent huge pages (`mapped` = its length), so that first writes
// fault once per 2 MB instead of once per 4 KB, or a kept mapping of a
// discarded bitmap of the same length; smaller storage comes from calloc
// (`mapped` = 0).
uint8_t *allocatePixels(size_t bytes, size_t &mapped, bool cleared);
// Frees what allocatePixels returned, keeping large mappings for reuse;
// null is ignored.
void releasePixels(uint8_t *pixels, size_t mapped);

struct Storage final : Object {
    static constexpr Kind kKind = Kind::Storage;

    ~Storage() override;  // releases the pixels and their count

    uint8_t *row(int32_t y) { return pixels + static_cast<size_t>(y) * bytesPerLine; }
    const uint8_t *row(int32_t y) const {
        return pixels + static_cast<size_t>(y) * bytesPerLine;
    }

    // Fixed when made.
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;  // 1..8, 16, 24, 32 (8 for gray)
    int32_t bytesPerLine = 0;
    uint8_t *pixels = nullptr;  // height * bytesPerLine bytes, from allocatePixels
    size_t mappedBytes = 0;     // length of its own mapping, or 0 when from calloc
    size_t storedBytes = 0;     // height * bytesPerLine, counted in heldStorageBytes()

    // Owned objects, guarded by stateMutex.
    std::mutex stateMutex;
    ZoHandle palette = 0;  // owned copy, or 0
    ZoHandle region = 0;   // current region, or 0
    bool discarded = false;
    // Depth of the lock as Zo_LockBitmap / Zo_UnlockBitmap count it. While it
    // is above 0, a replaced or freed region stays resolvable (its handle in
    // retiredRegions) so that a running operation keeps the region it began
    // with; the last unlock removes them.
    int32_t holds = 0;
    std::vector<ZoHandle> retiredRegions;

    ReentrantLock lock;
};

// Stored bytes of a row: ((width * bits + 31) / 32) * 4, in 64 bits.
inline int64_t alignedRowBytes(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

// Depths a bitmap may have (0 = 8-bit gray).
inline bool isValidDepth(int32_t bits) {
    return (bits >= 0 && bits <= 8) || bits == 16 || bits == 24 || bits == 32;
}

// Whether the calling thread holds the lock of this storage (through
// Zo_LockBitmap): O(locks the thread holds), no table lookup.
bool heldByThisThread(ZoHandle storage);

// Bytes of pixel storage of every bitmap alive (discarded ones that a running
// operation still holds included).
int64_t heldStorageBytes();

// Regions no longer current: removed from the table at once, or, while the
// storage's lock is held, kept until its last unlock. Takes stateMutex.
void dropRegion(Storage &s, ZoHandle old);

// The storage of an allocated descriptor, or null when the descriptor is
// null, not allocated, or its handle is stale or forged.
std::shared_ptr<Storage> resolveStorage(const BitmapDescriptor *bitmap);

}  // namespace qxk
