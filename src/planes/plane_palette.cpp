// Reads a bitmap's palette entries for expansion, zero beyond ColorCount.
// O(ColorCount); one kernel read.
#include "planes/plane_palette.h"

#include <cstring>

namespace qx {

bool readPlaneEntries(const BitmapDescriptor *bitmap, uint8_t *entries) {
    std::memset(entries, 0, kMaxEntries * kEntryBytes);
    const uint32_t count = bitmap->ColorCount;
    if (bitmap->Palette == 0 || count == 0 || count > kMaxEntries) return false;
    return Zo_ReadPaletteColors(bitmap->Palette, 0, count, entries) == count;
}

}  // namespace qx
