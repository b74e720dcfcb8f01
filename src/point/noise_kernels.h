// Noise on working rows: seed = (seed * 1366 + 150889) mod 714025 once per
// pixel, seed mod (2 half + 1) - half added to its bytes within 0..255.
// O(pixels); the fast forms run many generator chains side by side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

struct NoiseScale {
    uint32_t half;     // largest magnitude, 0..255
    uint32_t modulus;  // 2 half + 1
    uint64_t inverse;  // ceil(2^32 / modulus): seed / modulus = seed * inverse >> 32
};

// half = (range * 255 + 500) / 1000 for range 0..1000.
NoiseScale makeNoiseScale(uint32_t range);

// The seed after `steps` steps of the generator from `seed`, in O(log steps):
// where a row band's generator starts, the caller's seed jumped over the
// pixels of the rows before it.
uint32_t noiseSeedAfter(uint32_t seed, uint64_t steps);

// The next `count` noise values of the generator, advancing seed.
void noiseValues(uint32_t &seed, int16_t *values, size_t count, const NoiseScale &scale);

// Noise on `count` pixels of bytesPerPixel bytes: channel 0 adds one value to
// every byte of a pixel, channel 1, 2 or 3 only to byte 2, 1 or 0 of a 3-byte
// pixel. The seed advances once per pixel.
void addNoise(uint8_t *pixels, size_t count, int bytesPerPixel, uint32_t channel, uint32_t &seed,
              const NoiseScale &scale);

}  // namespace qx
