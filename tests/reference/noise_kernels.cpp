// Plain noise: seed = (seed * 1366 + 150889) mod 714025 once per pixel, in
// unsigned 32-bit arithmetic, then one clamped add per byte. O(pixels).
#include "reference/noise_kernels.h"

#include <algorithm>

namespace qx {
namespace {

// Steps a linear congruential generator and turns each state into a signed value centred on 0,
// either stored or added to pixels. Both functions write the state back through seed, so
// consecutive calls continue one sequence.
constexpr uint32_t kMultiplier = 1366;
constexpr uint32_t kIncrement = 150889;
constexpr uint32_t kModulus = 714025;

}  // namespace

void noiseValuesReference(uint32_t &seed, int16_t *values, size_t count, uint32_t half) {
    const uint32_t modulus = 2 * half + 1;
    for (size_t i = 0; i < count; ++i) {
        // With seed below kModulus the largest sum is 714024 * 1366 + 150889 = 975507673, which
        // fits 32 bits; a much larger first seed wraps before the remainder is taken.
        seed = (seed * kMultiplier + kIncrement) % kModulus;
        values[i] = static_cast<int16_t>(static_cast<int32_t>(seed % modulus) -
                                         static_cast<int32_t>(half));
    }
}

void addNoiseReference(uint8_t *pixels, size_t count, int bytesPerPixel, uint32_t channel,
                       uint32_t &seed, uint32_t half) {
    // half = 2 gives modulus 5 and noise from -2 to 2.
    const uint32_t modulus = 2 * half + 1;
    for (size_t x = 0; x < count; ++x) {
        seed = (seed * kMultiplier + kIncrement) % kModulus;
        const int32_t noise = static_cast<int32_t>(seed % modulus) - static_cast<int32_t>(half);
        if (channel == 0) {
            for (int c = 0; c < bytesPerPixel; ++c) {
                uint8_t &byte = pixels[x * bytesPerPixel + c];
                byte = static_cast<uint8_t>(std::clamp(byte + noise, 0, 255));
            }
        } else {
            uint8_t &byte = pixels[x * 3 + (3 - channel)];
            byte = static_cast<uint8_t>(std::clamp(byte + noise, 0, 255));
        }
    }
}

}  // namespace qx
