// Colour-count span kernels: each pixel's colour key is marked in a bit set
// (one bit per possible key, most significant bit first) and the keys newly
// marked are counted. O(span) per call; the hot loop is one bit test and set
// per pixel (one byte flag per byte of 1-, 2-, 4- and 8-bit pixels).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

enum class ColorKeyLayout : uint8_t {
    Packed,  // 1..8 bits: KeyOf[index]
    Word15,  // 16 bits: the word with bit 15 cleared
    Bytes3,  // 24 bits: the three bytes
    Bytes4,  // 32 bits: the first three bytes
    None,    // any other depth: nothing is counted
};

struct ColorKeyPlan {
    ColorKeyLayout Layout = ColorKeyLayout::None;
    int32_t Bits = 0;
    uint32_t Limit = UINT32_MAX;  // keys that can occur: all seen = finished
    // Packed: each index's key, the first palette entry of the same colour.
    // An index at or above the entry count reads as black: it takes the key
    // of the first black entry, or the shared key `entry count` when no entry
    // is black.
    uint8_t KeyOf[256] = {};
};

// Bytes of the seen-key bit set for a stored depth.
size_t colorSetBytes(int32_t bits);

// Fills the plan; for 1..8 bits `entries` holds `entryCount` palette entries
// (blue, green, red, reserved; the reserved byte is not compared).
void makeColorKeyPlan(ColorKeyPlan &plan, int32_t bits, const uint8_t *entries,
                      uint32_t entryCount);

// Marks the keys of pixels start..end-1 of a stored row (pixel 0 = first pixel
// of the row) in `seen` and returns how many were not marked before. Plain
// form, pixel by pixel.
uint32_t markSpanPlain(const ColorKeyPlan &plan, const uint8_t *row, int32_t start, int32_t end,
                       uint8_t *seen);

// The same marks and result, faster: whole bytes of 1-, 2-, 4- and 8-bit
// pixels through a per-span byte-value set, colour pixels without branches
// and without retesting a repeat of the previous key.
uint32_t markSpan(const ColorKeyPlan &plan, const uint8_t *row, int32_t start, int32_t end,
                  uint8_t *seen);

}  // namespace qx
