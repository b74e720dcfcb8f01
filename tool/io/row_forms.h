// Displayed rows of an image in the forms the file writers need: stored
// bytes, R,G,B, R,G,B,A, gray intensities, or one palette index per byte.
// O(width) per row; the conversions are the kernel's row conversion, the
// hot loops are the byte copies of the unpacking and reordering.
#pragma once

#include <cstdint>
#include <vector>

#include "io/image.h"

namespace qxtool {

class RowForms {
public:
    explicit RowForms(const Image &image);

    // False when the kernel refused a row (the bitmap became unusable).
    bool ok() const { return ok_; }

    const uint8_t *stored(int32_t y);   // BytesPerLine bytes
    const uint8_t *rgb(int32_t y);      // 3 bytes per pixel
    const uint8_t *rgba(int32_t y);     // 4 bytes per pixel; 32 bits keep their 4th byte, else 255
    const uint8_t *gray(int32_t y);     // 1 intensity byte per pixel, (2R + 5G + B + 4) >> 3
    const uint8_t *indices(int32_t y);  // 1..8 bits: one index per byte
    const PaletteEntries &entries() const { return entries_; }

private:
    const Image &image_;
    HeldRows held_;  // rows in place when the bitmap allows it
    PaletteEntries entries_;
    std::vector<uint8_t> raw_, work_, out_;
    bool ok_ = true;
};

// Every entry below ColorCount has equal blue, green and red (1..8 bits).
bool grayPalette(const Image &image, const PaletteEntries &entries);

// Packed pixels of `bits` (1..8, most significant bit first).
uint32_t packedIndex(const uint8_t *row, int32_t x, int32_t bits);
void storePackedIndex(uint8_t *row, int32_t x, int32_t bits, uint32_t value);
// Turns a packed row around (pixel x goes to width - 1 - x), any depth.
void mirrorRow(uint8_t *row, int32_t width, int32_t bits);

// Luminance the kernel gives colours.
inline uint8_t luminance(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((2 * r + 5 * g + b + 4) >> 3);
}

// 16-bit samples to 8: round(v * 255 / max).
inline uint8_t reduceSample(uint32_t v, uint32_t max) {
    return static_cast<uint8_t>((uint64_t{v} * 255 + max / 2) / max);
}

}  // namespace qxtool
