// Pieces both fuzzers decode alike: the depth table, an owned kernel bitmap,
// xorshift bytes, a palette section and a random mask region. O(bytes made);
// the hot loop is the xorshift fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_bytes.h"
#include "qxkrn.h"

namespace qxfuzz {

inline constexpr int32_t kDepths[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 16, 24, 32};
inline constexpr uint32_t kDepthCount = sizeof(kDepths) / sizeof(kDepths[0]);

// A kernel bitmap that is discarded when it goes out of scope.
struct OwnedBitmap {
    OwnedBitmap() = default;
    ~OwnedBitmap() { release(); }
    OwnedBitmap(const OwnedBitmap &) = delete;
    OwnedBitmap &operator=(const OwnedBitmap &) = delete;
    void release() {
        if (d.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&d);
    }
    bool allocated() const { return (d.Flags & ZO_FLAG_ALLOCATED) != 0; }
    BitmapDescriptor d{};
};

// Fills n bytes from the xorshift stream of seed (advanced); a zero seed
// starts from zeroSeed, each fuzzer keeping its own so stored inputs decode
// as they did.
inline constexpr uint32_t kOperationZeroSeed = 0x9E3779B9u;
void fillXorshift(uint8_t *bytes, size_t n, uint32_t &seed, uint32_t zeroSeed = kOperationZeroSeed);

// count:u16 (% 257) entries:4*count, missing bytes 0: the palette made from
// them (0 when count is 0 or the kernel refused); the caller deletes it.
ZoHandle decodePalette(ByteReader &in);

// threshold:u8 seed:u32: a mask region over the whole bitmap, a pixel in it
// where its xorshift byte is below the threshold.
void decodeMaskRegion(ByteReader &in, BitmapDescriptor &d, uint32_t zeroSeed = kOperationZeroSeed);

}  // namespace qxfuzz
