// Region set-up, release and queries. Setting costs what building the region
// costs; a region replaced or freed while the bitmap is locked stays
// resolvable until the last unlock, so operations keep the region they began
// with; every query is O(1) apart from copying one row's spans, with no
// allocation, since operations ask for the spans of every row.
#include <algorithm>
#include <cstring>
#include <utility>

#include "region.h"

namespace qxk {

// The view has three outcomes: the whole bitmap when the descriptor holds no handle, a usable
// region, or neither, which the queries below report as empty. The view shares ownership, so the
// region outlives its removal from the table while the view exists. bitmap must not be null.
RegionView viewRegion(const BitmapDescriptor *bitmap) {
    RegionView v;
    const ZoHandle handle = bitmap->Region;
    if (handle == 0) return v;
    v.whole = false;
    auto r = find<Region>(handle);
    // A region that is stale, forged or another bitmap's stands for nothing:
    // writing everywhere instead would lose data.
    if (r && r->owner == bitmap->KernelStorage) v.region = std::move(r);
    return v;
}

// Expects old to be unlinked from s.region already. While holds is above 0 on a storage not
// discarded, the handle is parked in retiredRegions and still resolves; otherwise it leaves the
// table at once, after stateMutex is released.
void dropRegion(Storage &s, ZoHandle old) {
    if (old == 0) return;
    {
        std::lock_guard guard(s.stateMutex);
        if (s.holds > 0 && !s.discarded) {
            s.retiredRegions.push_back(old);
            return;
        }
    }
    removeObject(old, Kind::Region);
}

namespace {

// Makes `region` the storage's current region and the descriptor's.
int installRegion(BitmapDescriptor *bitmap, Storage &s, std::shared_ptr<Region> region) {
    // A null region from the builder is reported as lack of memory, before any state has changed.
    if (!region) return RC_NO_MEMORY;
    // Set before registration, because viewRegion rejects a region whose owner differs from the
    // bitmap's storage and other threads can find it once it has a handle.
    region->owner = bitmap->KernelStorage;
    const ZoHandle handle = addObject(Kind::Region, std::move(region));
    if (handle == 0) return RC_NO_MEMORY;
    ZoHandle old = 0;
    bool gone = false;
    {
        std::lock_guard guard(s.stateMutex);
        // The storage may have been discarded since the caller resolved it. The flag is read under
        // the same lock as the swap, so no region is attached to a discarded storage.
        gone = s.discarded;
        // Taking the old handle and storing the new one in one locked step gives concurrent
        // setters different old handles, so none is dropped twice.
        if (!gone) old = std::exchange(s.region, handle);
    }
    if (gone) {
        // The new handle was registered but never attached, so it is removed here or it would stay
        // in the table.
        removeObject(handle, Kind::Region);
        return RC_BAD_BITMAP;
    }
    dropRegion(s, old);
    bitmap->Region = handle;
    return RC_SUCCESS;
}

}  // namespace
}  // namespace qxk

using namespace qxk;

extern "C" {

QXKRN_API int Zo_SetBitmapRegionRect(BitmapDescriptor *bitmap, const ZoRect *rect) {
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    if (rect == nullptr) return RC_BAD_PARAMETER;
    // Asked after the argument checks, so a refused call leaves the failure countdown untouched.
    if (!allocationAllowed()) return RC_NO_MEMORY;
    return installRegion(bitmap, *s,
                         makeRectRegion(s->width, s->height,
                                        bitmap->RowDirection == ZO_ROWS_BOTTOM_UP, *rect));
}

QXKRN_API int Zo_SetBitmapRegionMask(BitmapDescriptor *bitmap, const uint8_t *mask,
                                     int32_t stride) {
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    // The stride must cover a full row: a bitmap 100 wide needs at least 100, and a negative
    // stride is refused.
    if (mask == nullptr || stride < s->width) return RC_BAD_PARAMETER;
    if (!allocationAllowed()) return RC_NO_MEMORY;
    return installRegion(bitmap, *s,
                         makeMaskRegion(s->width, s->height,
                                        bitmap->RowDirection == ZO_ROWS_BOTTOM_UP, mask, stride));
}

QXKRN_API int Zo_FreeBitmapRegion(BitmapDescriptor *bitmap) {
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    ZoHandle old = 0;
    {
        std::lock_guard guard(s->stateMutex);
        // With no region set this yields 0, which dropRegion ignores, so freeing twice still
        // succeeds.
        old = std::exchange(s->region, 0);
    }
    dropRegion(*s, old);
    bitmap->Region = 0;
    return RC_SUCCESS;
}

QXKRN_API int Zo_GetRegionBounds(const BitmapDescriptor *bitmap, const void *transform,
                                 ZoRect *rect) {
    // Only a null transform is accepted. This failure leaves rect untouched, while a bad bitmap
    // leaves it zeroed.
    if (rect == nullptr || transform != nullptr) return RC_BAD_PARAMETER;
    *rect = ZoRect{0, 0, 0, 0};
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    const RegionView v = viewRegion(bitmap);
    if (v.whole) {
        *rect = ZoRect{0, 0, s->width, s->height};
    } else if (v.region) {
        *rect = v.region->bounds;
    }
    return RC_SUCCESS;
}

QXKRN_API int Zo_GetRegionMaxSpanValues(const BitmapDescriptor *bitmap, uint32_t *count) {
    if (count == nullptr) return RC_BAD_PARAMETER;
    *count = 0;
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    // A whole row is one span of two values, its start and its end, hence 2. A handle that
    // resolves to no usable region gives 0.
    const RegionView v = viewRegion(bitmap);
    *count = v.whole ? 2 : v.region ? v.region->maxValues : 0;
    return RC_SUCCESS;
}

QXKRN_API int Zo_GetRegionRowSpans(const BitmapDescriptor *bitmap, int32_t row, int32_t *spans,
                                   uint32_t *count) {
    if (count == nullptr) return RC_BAD_PARAMETER;
    *count = 0;
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    // A row outside the bitmap is not an error: it succeeds with a count of 0.
    if (row < 0 || row >= s->height) return RC_SUCCESS;
    const RegionView v = viewRegion(bitmap);
    if (v.whole) {
        // spans may be null only when the row has no values. The buffer's size is not passed in,
        // so the caller must provide enough room, for which Zo_GetRegionMaxSpanValues gives the
        // count.
        if (spans == nullptr) return RC_BAD_PARAMETER;
        spans[0] = 0;
        spans[1] = s->width;
        *count = 2;
    } else if (v.region && row < v.region->height) {
        const uint32_t n = v.region->rowValueCount(row);
        if (n != 0 && spans == nullptr) return RC_BAD_PARAMETER;
        if (n != 0) std::memcpy(spans, v.region->rowValues(row), size_t{n} * sizeof(int32_t));
        *count = n;
    }
    return RC_SUCCESS;
}

QXKRN_API int Zo_GetRegionArea(const BitmapDescriptor *bitmap, uint64_t *area) {
    if (area == nullptr) return RC_BAD_PARAMETER;
    *area = 0;
    const auto s = resolveStorage(bitmap);
    if (!s) return RC_BAD_BITMAP;
    const RegionView v = viewRegion(bitmap);
    // Both sides are widened before multiplying: 70000 by 70000 is 4,900,000,000, which does not
    // fit 32 bits.
    if (v.whole) {
        *area = static_cast<uint64_t>(s->width) * static_cast<uint64_t>(s->height);
    } else if (v.region) {
        *area = v.region->area;
    }
    return RC_SUCCESS;
}

}  // extern "C"
