// Palette objects: up to 256 entries of blue, green, red, reserved, guarded
// by a mutex of their own so reads and writes from several threads are safe.
// Every operation copies at most 1024 bytes.
#pragma once

#include <cstdint>
#include <mutex>

#include "objects.h"

namespace qxk {

constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kEntryBytes = 4;

struct Palette final : Object {
    static constexpr Kind kKind = Kind::Palette;
    std::mutex mutex;
    bool owned = false;  // a bitmap's own copy: it goes with the bitmap only
    uint32_t count = 0;
    uint8_t entries[kMaxPaletteEntries * kEntryBytes] = {};
};

// Level of entry i of an n-entry gray ramp: round(i * 255 / (n - 1)).
constexpr uint8_t grayRampLevel(uint32_t i, uint32_t n) {
    return static_cast<uint8_t>((i * 255 + (n - 1) / 2) / (n - 1));
}

// The palette entries of every gray ramp, made at compile time: ramp of
// depth `bits` (1..8) at entries[bits], its 1 << bits entries first, the
// reserved bytes 0. Bitmaps and planes of palette depths are made with one
// copy instead of a division per entry.
struct GrayRampEntries {
    uint8_t entries[9][kMaxPaletteEntries * kEntryBytes] = {};
};
constexpr GrayRampEntries makeGrayRampEntries() {
    GrayRampEntries r;
    for (uint32_t bits = 1; bits <= 8; ++bits) {
        const uint32_t n = 1u << bits;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t level = grayRampLevel(i, n);
            for (uint32_t c = 0; c < 3; ++c) r.entries[bits][i * kEntryBytes + c] = level;
        }
    }
    return r;
}
inline constexpr GrayRampEntries kGrayRamps = makeGrayRampEntries();

// Registers a palette of count (1..256) entries; 0 on failure. Does not ask
// the allocation countdown: callers decide which request that is.
ZoHandle createPaletteObject(const uint8_t *entries, uint32_t count, bool owned = false);
// A gray ramp of 1 << bits entries (bits 1..8); 0 on failure.
ZoHandle createGrayPaletteObject(int32_t bits, bool owned = false);
// Copies entries [first, first + count) out, clipped to the palette's end.
uint32_t readPaletteEntries(ZoHandle palette, uint32_t first, uint32_t count, uint8_t *out);
// Entry count of a live palette, or 0.
uint32_t paletteEntryCount(ZoHandle palette);

}  // namespace qxk
