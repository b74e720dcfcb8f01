// Palette creation, reading and writing, and gray ramps. O(entries) per call
// under the palette's own mutex; handles resolve through the object table.
#include "palette.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qxk {
namespace {

// Entries [first, first + count) clipped to `size`: the number to copy.
uint32_t clippedCount(uint32_t size, uint32_t first, uint32_t count) {
    // Tested first because both values are unsigned: with first past size, size - first would wrap
    // to a huge count. With size 16, first 10 and count 20, the result is min(20, 6) = 6.
    if (first >= size) return 0;
    return std::min(count, size - first);
}

}  // namespace

// Copies the caller's entries, so the buffer is not needed after the call. If the object table has
// no ids left, addObject returns 0 and the new palette is destroyed with its last pointer.
ZoHandle createPaletteObject(const uint8_t *entries, uint32_t count, bool owned) {
    if (entries == nullptr || count == 0 || count > kMaxPaletteEntries) return 0;
    std::shared_ptr<Palette> p(new (std::nothrow) Palette);
    if (!p) return 0;
    p->owned = owned;
    p->count = count;
    std::memcpy(p->entries, entries, size_t{count} * kEntryBytes);
    return addObject(Kind::Palette, std::move(p));
}

// The range check keeps both the ramp index and the shift valid. With bits 3, the first 8 entries
// of ramp 3 are copied.
ZoHandle createGrayPaletteObject(int32_t bits, bool owned) {
    if (bits < 1 || bits > 8) return 0;
    return createPaletteObject(kGrayRamps.entries[bits], 1u << bits, owned);
}

// Returns the number of entries copied, 0 for a null buffer or an unknown handle. The shared
// pointer keeps the palette alive if another thread deletes it during the copy.
uint32_t readPaletteEntries(ZoHandle palette, uint32_t first, uint32_t count, uint8_t *out) {
    if (out == nullptr) return 0;
    const auto p = find<Palette>(palette);
    if (!p) return 0;
    std::lock_guard lock(p->mutex);
    const uint32_t n = clippedCount(p->count, first, count);
    if (n != 0) std::memcpy(out, p->entries + size_t{first} * kEntryBytes, size_t{n} * kEntryBytes);
    return n;
}

uint32_t paletteEntryCount(ZoHandle palette) {
    const auto p = find<Palette>(palette);
    if (!p) return 0;
    std::lock_guard lock(p->mutex);
    return p->count;
}

}  // namespace qxk

extern "C" {

QXKRN_API ZoHandle Zo_CreatePalette(const uint8_t *entries, uint32_t count) {
    // Bad arguments are refused before the countdown is asked, so a rejected call does not use up
    // an allowed allocation.
    if (entries == nullptr || count == 0 || count > qxk::kMaxPaletteEntries) return 0;
    if (!qxk::allocationAllowed()) return 0;
    return qxk::createPaletteObject(entries, count);
}

QXKRN_API int Zo_DeletePalette(ZoHandle palette) {
    // A bitmap's own palette goes with the bitmap (Zo_DiscardBitmap), never
    // from under it.
    const auto p = qxk::find<qxk::Palette>(palette);
    if (!p || p->owned) return RC_BAD_PARAMETER;
    // When two threads delete the same handle, removeObject succeeds for one of them and the other
    // gets RC_BAD_PARAMETER.
    return qxk::removeObject(palette, qxk::Kind::Palette) ? RC_SUCCESS : RC_BAD_PARAMETER;
}

QXKRN_API uint32_t Zo_ReadPaletteColors(ZoHandle palette, uint32_t first, uint32_t count,
                                        uint8_t *entries) {
    return qxk::readPaletteEntries(palette, first, count, entries);
}

QXKRN_API uint32_t Zo_WritePaletteColors(ZoHandle palette, uint32_t first, uint32_t count,
                                         const uint8_t *entries) {
    if (entries == nullptr) return 0;
    const auto p = qxk::find<qxk::Palette>(palette);
    if (!p) return 0;
    std::lock_guard lock(p->mutex);
    // Writing never grows the palette. In a 256-entry palette, first 250 with count 10 stores the
    // first 6 source entries at 250 to 255.
    const uint32_t n = qxk::clippedCount(p->count, first, count);
    if (n != 0) {
        std::memcpy(p->entries + size_t{first} * qxk::kEntryBytes, entries,
                    size_t{n} * qxk::kEntryBytes);
    }
    return n;
}

QXKRN_API uint32_t Zo_ReadBitmapColors(const BitmapDescriptor *bitmap, uint32_t first,
                                       uint32_t count, uint8_t *entries) {
    if (bitmap == nullptr) return 0;
    return qxk::readPaletteEntries(bitmap->Palette, first, count, entries);
}

QXKRN_API ZoHandle Zo_MakeGrayPalette(int32_t bits) {
    if (bits < 1 || bits > 8) return 0;
    if (!qxk::allocationAllowed()) return 0;
    return qxk::createGrayPaletteObject(bits);
}

}  // extern "C"
