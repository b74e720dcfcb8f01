// Gray kind of a palette bitmap: whether its palette is the natural or the
// reversed gray ramp of its depth. O(entries), one palette read.
#include "palette.h"
#include "storage.h"

using namespace qxk;

namespace {

// True when entry i is the level of ramp entry ramp(i) for every entry (the
// reserved bytes are not compared).
template <class Index>
bool followsRamp(const uint8_t *entries, int32_t bits, Index ramp) {
    const uint32_t n = 1u << bits;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t level = kGrayRamps.entries[bits][ramp(i) * kEntryBytes];
        const uint8_t *e = entries + i * kEntryBytes;
        if (e[0] != level || e[1] != level || e[2] != level) return false;
    }
    return true;
}

}  // namespace

extern "C" QXKRN_API int Zo_GetGrayKind(const BitmapDescriptor *bitmap) {
    const auto s = resolveStorage(bitmap);
    if (!s || s->bitsPerPixel > 8 || bitmap->Palette == 0) return 0;
    const uint32_t n = 1u << s->bitsPerPixel;
    if (bitmap->ColorCount != n) return 0;
    uint8_t entries[kMaxPaletteEntries * kEntryBytes];
    if (readPaletteEntries(bitmap->Palette, 0, n, entries) != n) return 0;
    const int32_t bits = s->bitsPerPixel;
    if (followsRamp(entries, bits, [](uint32_t i) { return i; })) return 1;
    if (followsRamp(entries, bits, [n](uint32_t i) { return n - 1 - i; })) return 2;
    return 0;
}
