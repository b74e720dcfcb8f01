// Plain forms of the noise kernels of point/noise_kernels.h, the reference
// their chained fast forms are tested against: the generator stepped once per
// pixel, seed mod (2 half + 1) - half added within 0..255. O(pixels).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// The next `count` noise values of the generator, advancing seed.
void noiseValuesReference(uint32_t &seed, int16_t *values, size_t count, uint32_t half);

// Noise on `count` pixels of bytesPerPixel bytes: channel 0 adds one value to
// every byte of a pixel, channel 1, 2 or 3 only to byte 2, 1 or 0 of a 3-byte
// pixel. The seed advances once per pixel.
void addNoiseReference(uint8_t *pixels, size_t count, int bytesPerPixel, uint32_t channel,
                       uint32_t &seed, uint32_t half);

}  // namespace qx
