// Noise kernels, O(pixels): the generator jumped ahead into 8 chains (64-bit
// integers) or 16 (exact double lanes, AVX2) giving the same sequence; the
// values then added to the pixels, with AVX2 sixteen at a time.
#include "point/noise_kernels.h"

#include <algorithm>

#include "qx_isa.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QX_NOISE_AVX2 1
#endif

namespace qx {
namespace {

constexpr uint32_t kMultiplier = 1366;
constexpr uint32_t kIncrement = 150889;
constexpr uint32_t kModulus = 714025;

// One step in unsigned 32-bit arithmetic, as the generator is defined.
inline uint32_t advance(uint32_t seed) { return (seed * kMultiplier + kIncrement) % kModulus; }

// n steps at once on a seed below the modulus: step^n(s) = (a_n s + c_n) mod 714025.
struct Jump {
    uint64_t multiplier, increment;
};

constexpr Jump jumpOf(int n) {
    uint64_t a = 1, c = 0;
    for (int i = 0; i < n; ++i) {
        a = a * kMultiplier % kModulus;
        c = (c * kMultiplier + kIncrement) % kModulus;
    }
    return {a, c};
}

inline uint32_t jump(uint64_t seed, const Jump &j) {
    return static_cast<uint32_t>((j.multiplier * seed + j.increment) % kModulus);
}

// seed mod modulus - half, the quotient by the rounded-up inverse: exact for
// seeds below 2^20, whose product with the inverse's excess (below the
// modulus, 2^9) stays under 2^32.
inline int16_t noiseOf(uint32_t seed, const NoiseScale &scale) {
    const uint32_t quotient = static_cast<uint32_t>((seed * scale.inverse) >> 32);
    const uint32_t rest = seed - quotient * scale.modulus;
    return static_cast<int16_t>(static_cast<int32_t>(rest) - static_cast<int32_t>(scale.half));
}

inline uint8_t addClamped(uint8_t byte, int32_t noise) {
    return static_cast<uint8_t>(std::min(std::max(byte + noise, 0), 255));
}

// The values to pixels, one at a time.
void applyNoisePlain(uint8_t *pixels, const int16_t *values, size_t n, int bytesPerPixel,
                     uint32_t channel) {
    if (channel == 0 && bytesPerPixel == 1) {
        for (size_t i = 0; i < n; ++i) pixels[i] = addClamped(pixels[i], values[i]);
    } else if (channel == 0) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t *p = pixels + 3 * i;
            p[0] = addClamped(p[0], values[i]);
            p[1] = addClamped(p[1], values[i]);
            p[2] = addClamped(p[2], values[i]);
        }
    } else {
        uint8_t *p = pixels + (3 - channel);
        for (size_t i = 0; i < n; ++i) p[3 * i] = addClamped(p[3 * i], values[i]);
    }
}

constexpr size_t kChunk = 512;

template <class Values, class Apply>
void addNoiseChunked(uint8_t *pixels, size_t count, int bytesPerPixel, uint32_t channel,
                     uint32_t &seed, const NoiseScale &scale, Values values, Apply apply) {
    int16_t buffer[kChunk];
    const size_t stride = static_cast<size_t>(bytesPerPixel);
    for (size_t done = 0; done < count; done += kChunk) {
        const size_t n = std::min(kChunk, count - done);
        values(seed, buffer, n, scale);
        apply(pixels + done * stride, buffer, n, bytesPerPixel, channel);
    }
}

#if QX_NOISE_AVX2
constexpr int kLanes = 16;

// y mod m for whole numbers 0 <= y < 2^41 held exactly in doubles: the
// product with the rounded inverse errs by far less than 1 / m, so its floor
// is the quotient or, when y is a multiple of m, one less, which one
// subtraction mends.
QX_TARGET_AVX2 inline __m256d modulo(__m256d y, __m256d m, __m256d inverse) {
    const __m256d q =
        _mm256_round_pd(_mm256_mul_pd(y, inverse), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(y, _mm256_mul_pd(q, m));
    return _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, m, _CMP_GE_OQ), m));
}

// Four seeds to four noise values: seed mod modulus - half.
QX_TARGET_AVX2 inline __m128i noiseLanes(__m256d seeds, __m256d mod,
                                         __m256d modInverse, __m256d half) {
    return _mm256_cvttpd_epi32(_mm256_sub_pd(modulo(seeds, mod, modInverse), half));
}

QX_TARGET_AVX2 void noiseValuesAvx2(uint32_t &seed, int16_t *values,
                                    size_t count, const NoiseScale &scale) {
    if (count == 0) return;
    uint32_t s = advance(seed);
    values[0] = noiseOf(s, scale);
    size_t i = 1;
    if (count - i >= kLanes) {
        static constexpr Jump kAhead = jumpOf(kLanes);
        const __m256d a = _mm256_set1_pd(static_cast<double>(kAhead.multiplier));
        const __m256d c = _mm256_set1_pd(static_cast<double>(kAhead.increment));
        const __m256d m = _mm256_set1_pd(kModulus), inverse = _mm256_set1_pd(1.0 / kModulus);
        const __m256d mod = _mm256_set1_pd(scale.modulus);
        const __m256d modInverse = _mm256_set1_pd(1.0 / scale.modulus);
        const __m256d half = _mm256_set1_pd(scale.half);
        alignas(32) double start[kLanes];
        uint64_t multiplier = 1, increment = 0;
        for (int j = 0; j < kLanes; ++j) {  // lane j holds step j + 1 from s
            multiplier = multiplier * kMultiplier % kModulus;
            increment = (increment * kMultiplier + kIncrement) % kModulus;
            start[j] = static_cast<double>(jump(s, Jump{multiplier, increment}));
        }
        __m256d l0 = _mm256_load_pd(start), l1 = _mm256_load_pd(start + 4);
        __m256d l2 = _mm256_load_pd(start + 8), l3 = _mm256_load_pd(start + 12);
        __m256d last = l3;
        for (; count - i >= kLanes; i += kLanes) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i),
                             _mm_packs_epi32(noiseLanes(l0, mod, modInverse, half),
                                             noiseLanes(l1, mod, modInverse, half)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i + 8),
                             _mm_packs_epi32(noiseLanes(l2, mod, modInverse, half),
                                             noiseLanes(l3, mod, modInverse, half)));
            last = l3;
            // a * seed + c stays below 2^41, exact in a double.
            l0 = modulo(_mm256_add_pd(_mm256_mul_pd(a, l0), c), m, inverse);
            l1 = modulo(_mm256_add_pd(_mm256_mul_pd(a, l1), c), m, inverse);
            l2 = modulo(_mm256_add_pd(_mm256_mul_pd(a, l2), c), m, inverse);
            l3 = modulo(_mm256_add_pd(_mm256_mul_pd(a, l3), c), m, inverse);
        }
        alignas(32) double lastSeeds[4];
        _mm256_store_pd(lastSeeds, last);
        s = static_cast<uint32_t>(lastSeeds[3]);
    }
    for (; i < count; ++i) {
        s = advance(s);
        values[i] = noiseOf(s, scale);
    }
    seed = s;
}

// Byte j of a group of 48 (16 pixels of 3 bytes) takes the value of pixel
// j / 3 when its channel is changed, else nothing (index 0x80 gives 0).
struct SpreadMasks {
    alignas(16) uint8_t bytes[4][48];
    constexpr SpreadMasks() : bytes{} {
        for (int channel = 0; channel < 4; ++channel)
            for (int j = 0; j < 48; ++j) {
                const bool changed = channel == 0 || j % 3 == 3 - channel;
                bytes[channel][j] = changed ? static_cast<uint8_t>(j / 3) : 0x80;
            }
    }
};

// Sixteen pixels at a time: a noise value n becomes a byte to add (max(n, 0))
// and a byte to subtract (max(-n, 0)); saturating byte arithmetic then holds
// the sum within 0..255 exactly as the clamp does, since one of them is 0.
QX_TARGET_AVX2 void applyNoiseAvx2(uint8_t *pixels, const int16_t *values,
                                   size_t n, int bytesPerPixel,
                                   uint32_t channel) {
    static constexpr SpreadMasks kMasks;
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i + 8));
        const __m128i up = _mm_packus_epi16(_mm_max_epi16(a, zero), _mm_max_epi16(b, zero));
        const __m128i down = _mm_packus_epi16(_mm_max_epi16(_mm_sub_epi16(zero, a), zero),
                                              _mm_max_epi16(_mm_sub_epi16(zero, b), zero));
        if (bytesPerPixel == 1) {
            auto *p = reinterpret_cast<__m128i *>(pixels + i);
            _mm_storeu_si128(p, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(p), up), down));
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const __m128i mask =
                _mm_load_si128(reinterpret_cast<const __m128i *>(kMasks.bytes[channel] + 16 * k));
            auto *p = reinterpret_cast<__m128i *>(pixels + 3 * i + 16 * k);
            const __m128i sum = _mm_adds_epu8(_mm_loadu_si128(p), _mm_shuffle_epi8(up, mask));
            _mm_storeu_si128(p, _mm_subs_epu8(sum, _mm_shuffle_epi8(down, mask)));
        }
    }
    applyNoisePlain(pixels + i * static_cast<size_t>(bytesPerPixel), values + i, n - i,
                    bytesPerPixel, channel);
}

bool haveAvx2() { return isaUses(Isa::Avx2); }
#endif

}  // namespace

uint32_t noiseSeedAfter(uint32_t seed, uint64_t steps) {
    if (steps == 0) return seed;
    // The first step in the generator's own 32-bit arithmetic brings any
    // seed below the modulus; the rest compose the step's affine map by
    // squaring: (a, c) twice is (a^2, a c + c).
    uint64_t s = advance(seed);
    uint64_t a = kMultiplier, c = kIncrement;
    for (uint64_t n = steps - 1; n != 0; n >>= 1) {
        if (n & 1) s = (a * s + c) % kModulus;
        c = (a * c + c) % kModulus;
        a = a * a % kModulus;
    }
    return static_cast<uint32_t>(s);
}

NoiseScale makeNoiseScale(uint32_t range) {
    NoiseScale scale;
    scale.half = (range * 255 + 500) / 1000;
    scale.modulus = 2 * scale.half + 1;
    scale.inverse = ((uint64_t{1} << 32) + scale.modulus - 1) / scale.modulus;
    return scale;
}

namespace {

// The fast form of the baseline instruction set.
void noiseValuesBaseline(uint32_t &seed, int16_t *values, size_t count, const NoiseScale &scale) {
    constexpr int kWords = 8;
    static constexpr Jump kJumps[kWords + 1] = {jumpOf(0), jumpOf(1), jumpOf(2),
                                                jumpOf(3), jumpOf(4), jumpOf(5),
                                                jumpOf(6), jumpOf(7), jumpOf(8)};
    if (count == 0) return;
    // The first step from whatever the stored seed is; every later seed is
    // below the modulus, where jumping ahead is exact.
    uint32_t s = advance(seed);
    values[0] = noiseOf(s, scale);
    size_t i = 1;
    if (count - i >= kWords) {
        uint32_t lane[kWords];
        for (int j = 0; j < kWords; ++j) lane[j] = jump(s, kJumps[j + 1]);
        for (; count - i >= kWords; i += kWords) {
            for (int j = 0; j < kWords; ++j) values[i + j] = noiseOf(lane[j], scale);
            s = lane[kWords - 1];
            for (int j = 0; j < kWords; ++j) lane[j] = jump(lane[j], kJumps[kWords]);
        }
    }
    for (; i < count; ++i) {
        s = advance(s);
        values[i] = noiseOf(s, scale);
    }
    seed = s;
}

}  // namespace

void noiseValues(uint32_t &seed, int16_t *values, size_t count, const NoiseScale &scale) {
#if QX_NOISE_AVX2
    if (haveAvx2()) return noiseValuesAvx2(seed, values, count, scale);
#endif
    noiseValuesBaseline(seed, values, count, scale);
}

namespace {

void addNoiseBaseline(uint8_t *pixels, size_t count, int bytesPerPixel, uint32_t channel,
                      uint32_t &seed, const NoiseScale &scale) {
    addNoiseChunked(pixels, count, bytesPerPixel, channel, seed, scale, noiseValuesBaseline,
                    applyNoisePlain);
}

}  // namespace

void addNoise(uint8_t *pixels, size_t count, int bytesPerPixel, uint32_t channel, uint32_t &seed,
              const NoiseScale &scale) {
#if QX_NOISE_AVX2
    if (haveAvx2()) {
        addNoiseChunked(pixels, count, bytesPerPixel, channel, seed, scale, noiseValuesAvx2,
                        applyNoiseAvx2);
        return;
    }
#endif
    addNoiseBaseline(pixels, count, bytesPerPixel, channel, seed, scale);
}

}  // namespace qx
