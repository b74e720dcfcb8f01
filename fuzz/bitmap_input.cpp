// The decoding pieces shared by the fuzzers (see bitmap_input.h). O(bytes
// made); the hot loop is the xorshift fill.
#include "bitmap_input.h"

#include <cstring>
#include <vector>

namespace qxfuzz {

// A zero state would stay zero through every shift and XOR, hence the replacement. The advanced
// seed goes back to the caller, so successive rows continue one stream.
void fillXorshift(uint8_t *bytes, size_t n, uint32_t &seed, uint32_t zeroSeed) {
    if (seed == 0) seed = zeroSeed;
    for (size_t i = 0; i < n; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        bytes[i] = static_cast<uint8_t>(seed >> 24);
    }
}

ZoHandle decodePalette(ByteReader &in) {
    const uint32_t count = in.u16() % 257u;
    std::vector<uint8_t> entries(size_t{count} * 4, 0);
    size_t got = 0;
    const uint8_t *given = in.take(entries.size(), got);
    // The vector starts zeroed, so a short input leaves the remaining entries 0. Nothing is copied
    // when no bytes were left.
    if (got) std::memcpy(entries.data(), given, got);
    return count ? Zo_CreatePalette(entries.data(), count) : 0;
}

void decodeMaskRegion(ByteReader &in, BitmapDescriptor &d, uint32_t zeroSeed) {
    const uint8_t threshold = in.u8();
    uint32_t seed = in.u32();
    std::vector<uint8_t> mask(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height));
    fillXorshift(mask.data(), mask.size(), seed, zeroSeed);
    // Threshold 0 selects no pixel, and 255 leaves out only bytes equal to 255.
    for (uint8_t &m : mask) m = m < threshold ? 1 : 0;
    Zo_SetBitmapRegionMask(&d, mask.data(), d.Width);
}

}  // namespace qxfuzz
