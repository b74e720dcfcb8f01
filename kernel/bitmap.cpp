// Bitmap creation, release, descriptor set-up and checking. Making a bitmap
// costs one zero-filled allocation of height * BytesPerLine bytes (large ones
// mapped in 2 MB pages, or a kept mapping reused); the other calls are O(1)
// table lookups.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "commit_limit.h"
#include "palette.h"
#include "region.h"
#include "storage.h"
#include "storage_cache.h"

namespace qxk {
namespace {

constexpr int64_t kLargestStorage = int64_t{1} << 40;
constexpr size_t kHugePage = size_t{2} << 20;

std::atomic<int64_t> liveStorageBytes{0};

// Under AddressSanitizer all storage comes from calloc, so that reads and
// writes past a bitmap's last row are caught whatever its size.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeStorage = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeStorage = false;
#else
constexpr bool kMapLargeStorage = true;
#endif
#else
constexpr bool kMapLargeStorage = true;
#endif

// A fresh anonymous mapping of `length` bytes (a multiple of 2 MB) starting
// on a 2 MB boundary: map 2 MB more, then unmap the unaligned head and the
// rest of the tail. Anonymous pages read as zero until written.
uint8_t *mapAligned(size_t length) {
    void *raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (first + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    const size_t head = start - first;
    if (head != 0) munmap(raw, head);
    if (head != kHugePage) munmap(reinterpret_cast<void *>(start + length), kHugePage - head);
    auto *pixels = reinterpret_cast<uint8_t *>(start);
    // Only advice: without huge pages the mapping still works in 4 KB pages.
    madvise(pixels, length, MADV_HUGEPAGE);
    return pixels;
}

// Makes the palette a new bitmap owns, or reports why it cannot.
int ownedPalette(int32_t bits, ZoHandle given, ZoHandle &owned, uint32_t &count) {
    owned = 0;
    count = 0;
    if (bits == 0) {
        owned = createGrayPaletteObject(8, true);
        if (owned == 0) return RC_NO_MEMORY;
        count = kMaxPaletteEntries;
        return RC_SUCCESS;
    }
    if (bits > 8 || given == 0) return RC_SUCCESS;
    const auto source = find<Palette>(given);
    if (!source) return RC_BAD_PARAMETER;
    uint8_t entries[kMaxPaletteEntries * kEntryBytes];
    {
        std::lock_guard lock(source->mutex);
        count = source->count;
        std::memcpy(entries, source->entries, sizeof entries);
    }
    owned = createPaletteObject(entries, count, true);
    return owned == 0 ? RC_NO_MEMORY : RC_SUCCESS;
}

}  // namespace

uint8_t *allocatePixels(size_t bytes, size_t &mapped, bool cleared) {
    mapped = 0;
    if (!kMapLargeStorage || bytes < kHugePage) {
        // Uncleared storage is for callers that write every byte: no zeroing.
        return static_cast<uint8_t *>(cleared ? std::calloc(bytes, 1) : std::malloc(bytes));
    }
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    uint8_t *pixels = takeKeptMapping(length);
    if (pixels != nullptr) {
        if (cleared) std::memset(pixels, 0, bytes);
    } else {
        pixels = mapAligned(length);
    }
    if (pixels != nullptr) mapped = length;
    return pixels;
}

void releasePixels(uint8_t *pixels, size_t mapped) {
    if (mapped != 0) {
        if (!keepMapping(pixels, mapped)) munmap(pixels, mapped);
    } else {
        std::free(pixels);
    }
}

Storage::~Storage() {
    releasePixels(pixels, mappedBytes);
    liveStorageBytes.fetch_sub(static_cast<int64_t>(storedBytes), std::memory_order_relaxed);
}

int64_t heldStorageBytes() { return liveStorageBytes.load(std::memory_order_relaxed); }

std::shared_ptr<Storage> resolveStorage(const BitmapDescriptor *bitmap) {
    if (bitmap == nullptr || (bitmap->Flags & ZO_FLAG_ALLOCATED) == 0) return nullptr;
    return find<Storage>(bitmap->KernelStorage);
}

}  // namespace qxk

using namespace qxk;

extern "C" {

QXKRN_API int Zo_MakeBitmap(BitmapDescriptor *bitmap, int32_t memoryKind, int32_t width,
                            int32_t height, int32_t bitsPerPixel, int32_t colorOrder,
                            ZoHandle palette, int32_t rowDirection) {
    if (bitmap == nullptr) return RC_BAD_PARAMETER;
    // The bitmap of an operation running on this thread (remade from its
    // progress callback) is not overwritten: the operation still uses it.
    if ((bitmap->Flags & ZO_FLAG_ALLOCATED) != 0 && heldByThisThread(bitmap->KernelStorage))
        return RC_BAD_BITMAP;
    // A failed call leaves a descriptor that nothing can mistake for a bitmap.
    std::memset(bitmap, 0, sizeof *bitmap);
    if ((memoryKind != ZO_MEMORY_KIND_MAIN && memoryKind != ZO_MEMORY_KIND_UNCLEARED) ||
        width <= 0 || height <= 0 ||
        !isValidDepth(bitsPerPixel)) {
        return RC_BAD_PARAMETER;
    }
    const int32_t bits = bitsPerPixel == 0 ? 8 : bitsPerPixel;
    const int64_t rowBytes = alignedRowBytes(width, bits);
    if (rowBytes > INT32_MAX || rowBytes * height > kLargestStorage) return RC_BAD_PARAMETER;
    if (bitsPerPixel >= 1 && bitsPerPixel <= 8 && palette != 0 && !find<Palette>(palette)) {
        return RC_BAD_PARAMETER;
    }
    if (!allocationAllowed()) return RC_NO_MEMORY;
    const auto bytes = static_cast<uint64_t>(rowBytes * height);
    if (!storageFitsCommitLimit(bytes, static_cast<uint64_t>(heldStorageBytes())))
        return RC_NO_MEMORY;

    std::shared_ptr<Storage> s(new (std::nothrow) Storage);
    if (!s) return RC_NO_MEMORY;
    s->width = width;
    s->height = height;
    s->bitsPerPixel = bits;
    s->bytesPerLine = static_cast<int32_t>(rowBytes);
    s->pixels = allocatePixels(static_cast<size_t>(bytes), s->mappedBytes,
                               memoryKind == ZO_MEMORY_KIND_MAIN);
    if (s->pixels == nullptr) return RC_NO_MEMORY;
    s->storedBytes = static_cast<size_t>(bytes);
    liveStorageBytes.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);

    uint32_t colorCount = 0;
    const int r = ownedPalette(bitsPerPixel, palette, s->palette, colorCount);
    if (r != RC_SUCCESS) return r;
    const ZoHandle handle = addObject(Kind::Storage, s);
    if (handle == 0) {
        removeObject(s->palette, Kind::Palette);
        return RC_NO_MEMORY;
    }

    bitmap->KernelStorage = handle;
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->BitsPerPixel = bits;
    bitmap->BytesPerLine = s->bytesPerLine;
    bitmap->Flags = ZO_FLAG_ALLOCATED;
    bitmap->ColorCount = colorCount;
    bitmap->Palette = s->palette;
    bitmap->RowDirection = rowDirection;
    bitmap->ColorOrder = colorOrder;
    return RC_SUCCESS;
}

QXKRN_API void Zo_DiscardBitmap(BitmapDescriptor *bitmap) {
    if (bitmap == nullptr) return;
    const auto s = resolveStorage(bitmap);
    bitmap->Flags &= ~ZO_FLAG_ALLOCATED;
    if (!s) return;
    // Another thread working on the bitmap finishes first. This thread's own
    // operation on it (a discard from its progress callback) keeps the pixels
    // alive through its lock until it ends; the handles go now.
    s->lock.lock();
    ZoHandle palette = 0, region = 0;
    std::vector<ZoHandle> retired;
    {
        std::lock_guard guard(s->stateMutex);
        if (!s->discarded) {
            s->discarded = true;
            palette = std::exchange(s->palette, 0);
            region = std::exchange(s->region, 0);
            retired.swap(s->retiredRegions);
        }
    }
    removeObject(palette, Kind::Palette);
    removeObject(region, Kind::Region);
    for (const ZoHandle r : retired) removeObject(r, Kind::Region);
    removeObject(bitmap->KernelStorage, Kind::Storage);
    s->lock.unlock();
    bitmap->KernelStorage = 0;
    if (palette != 0 && bitmap->Palette == palette) bitmap->Palette = 0;
    bitmap->Region = 0;
}

QXKRN_API int Zo_InitBitmapDescriptor(BitmapDescriptor *bitmap, int32_t width, int32_t height,
                                      int32_t bitsPerPixel) {
    if (bitmap == nullptr || width < 0 || height < 0 || !isValidDepth(bitsPerPixel)) {
        return RC_BAD_PARAMETER;
    }
    const int32_t bits = bitsPerPixel == 0 ? 8 : bitsPerPixel;
    const int64_t rowBytes = alignedRowBytes(width, bits);
    if (rowBytes > INT32_MAX) return RC_BAD_PARAMETER;
    std::memset(bitmap, 0, sizeof *bitmap);
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->BitsPerPixel = bits;
    bitmap->BytesPerLine = static_cast<int32_t>(rowBytes);
    return RC_SUCCESS;
}

QXKRN_API int Zo_CheckBitmap(const BitmapDescriptor *bitmap) {
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    if (bitmap->Width != s->width || bitmap->Height != s->height ||
        bitmap->BitsPerPixel != s->bitsPerPixel || bitmap->BytesPerLine != s->bytesPerLine ||
        bitmap->ColorCount > kMaxPaletteEntries) {
        return RC_BAD_BITMAP;
    }
    if (bitmap->Palette != 0 && !find<Palette>(bitmap->Palette)) return RC_BAD_BITMAP;
    if (bitmap->Region != 0) {
        const auto r = find<Region>(bitmap->Region);
        if (!r || r->owner != bitmap->KernelStorage) return RC_BAD_BITMAP;
    }
    return RC_SUCCESS;
}

}  // extern "C"
