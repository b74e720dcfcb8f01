// Luminance rows for the clean-up operations: the skew search's pixel reading
// for 2..32 bits and a bit-to-byte expansion for 1 bit. O(width) per row.
#include "cleanup/luma_rows.h"

namespace qx {

int LumaRows::prepare(const BitmapDescriptor *bitmap) {
    const int r = prepareSkewSource(bitmap, source_);
    if (r != RC_SUCCESS) return r;
    // One spare byte at least: packed pixels are read as byte pairs.
    staging_ = KernelBlock(static_cast<size_t>(bitmap->BytesPerLine) + 8, ZO_MEMORY_ZEROED);
    return staging_ ? RC_SUCCESS : RC_NO_MEMORY;
}

void LumaRows::read(const BitmapDescriptor *bitmap, int32_t y, uint8_t *out) {
    uint8_t *stored = staging_.get();
    Zo_ReadBitmapRow(bitmap, stored, y, static_cast<uint32_t>(bitmap->BytesPerLine));
    if (source_.bits != 1) {
        lumaRow(source_, stored, out);
        return;
    }
    const uint8_t zero = source_.luma[0], one = source_.luma[1];
    for (int32_t x = 0; x < bitmap->Width; ++x) out[x] = (stored[x >> 3] >> (7 - (x & 7))) & 1 ? one : zero;
}

}  // namespace qx
