// Luminance of 3- and 4-byte pixels, a run at a time. O(n); the vector loops
// load 16 pixels (SSSE3) or 32 (AVX2) as 3 or 4 vectors per 16, pick each
// channel's bytes out with shuffles and weigh them in 16-bit lanes.
#include "histogram/colour_luminance.h"

#include <immintrin.h>

#include "histogram/packed_pixels.h"
#include "qx_isa.h"

namespace qx {
namespace {

// Shuffle controls taking byte `channel` of 16 consecutive pixels out of the
// vector `load` (bytes 16 * load .. 16 * load + 15 of the run); lanes whose
// byte lies in another vector get 0x80, which the shuffle turns into zero.
struct ShuffleMasks {
    alignas(16) uint8_t Bytes[3][4][16];  // [channel][load][lane]
};

template <uint32_t Stride>
constexpr ShuffleMasks makeMasks() {
    ShuffleMasks m{};
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t j = 0; j < 4; ++j) {
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t k = i * Stride + c;
                m.Bytes[c][j][i] = static_cast<uint8_t>(k / 16 == j ? k % 16 : 0x80);
            }
        }
    }
    return m;
}

template <uint32_t Stride>
constexpr ShuffleMasks kMasks = makeMasks<Stride>();

bool cpuHasSsse3() {
    return isaUses(Isa::Sse4);
}

// Byte `channel` of the 16 pixels held in `loads`.
template <uint32_t Stride>
QX_TARGET_SSSE3 inline __m128i pickChannel(const __m128i *loads,
                                           uint32_t channel) {
    const auto *masks = reinterpret_cast<const __m128i *>(kMasks<Stride>.Bytes[channel]);
    __m128i v = _mm_shuffle_epi8(loads[0], _mm_load_si128(masks));
    for (uint32_t j = 1; j < Stride; ++j) {
        v = _mm_or_si128(v, _mm_shuffle_epi8(loads[j], _mm_load_si128(masks + j)));
    }
    return v;
}

template <uint32_t Stride>
QX_TARGET_SSSE3 inline void loadPixels(const uint8_t *p, __m128i *loads) {
    for (uint32_t j = 0; j < Stride; ++j) {
        loads[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j));
    }
}

// (2r + 5g + b + 4) >> 3 in 16-bit lanes; at most 2044, no lane overflows.
QX_TARGET_SSSE3 inline __m128i weigh(__m128i r, __m128i g, __m128i b) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(r, 1), _mm_slli_epi16(g, 2)),
                                      _mm_add_epi16(_mm_add_epi16(g, b), _mm_set1_epi16(4)));
    return _mm_srli_epi16(sum, 3);
}

// Whole groups of 16 pixels; returns the pixels done.
template <uint32_t Stride>
QX_TARGET_SSSE3 size_t luminanceSsse3(const uint8_t *p, size_t n,
                                      uint32_t redAt, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const uint32_t blueAt = 2 - redAt;
    size_t i = 0;
    for (; i + 16 <= n; i += 16, p += 16 * Stride) {
        __m128i loads[Stride];
        loadPixels<Stride>(p, loads);
        const __m128i r = pickChannel<Stride>(loads, redAt);
        const __m128i g = pickChannel<Stride>(loads, 1);
        const __m128i b = pickChannel<Stride>(loads, blueAt);
        const __m128i lo = weigh(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero),
                                 _mm_unpacklo_epi8(b, zero));
        const __m128i hi = weigh(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero),
                                 _mm_unpackhi_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

// The AVX2 form: 32 pixels at a time, pixels 0..15 of the group in the low
// lane and 16..31 in the high lane, so the in-lane shuffles, unpacks and packs
// of the SSSE3 form apply to each half unchanged.
bool cpuHasAvx2() {
    return isaUses(Isa::Avx2);
}

template <uint32_t Stride>
QX_TARGET_AVX2 inline __m256i pickChannel2(const __m256i *loads,
                                           uint32_t channel) {
    const auto *masks = reinterpret_cast<const __m128i *>(kMasks<Stride>.Bytes[channel]);
    __m256i v = _mm256_shuffle_epi8(loads[0], _mm256_broadcastsi128_si256(_mm_load_si128(masks)));
    for (uint32_t j = 1; j < Stride; ++j) {
        const __m256i m = _mm256_broadcastsi128_si256(_mm_load_si128(masks + j));
        v = _mm256_or_si256(v, _mm256_shuffle_epi8(loads[j], m));
    }
    return v;
}

QX_TARGET_AVX2 inline __m256i weigh2(__m256i r, __m256i g, __m256i b) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(r, 1), _mm256_slli_epi16(g, 2)),
                         _mm256_add_epi16(_mm256_add_epi16(g, b), _mm256_set1_epi16(4)));
    return _mm256_srli_epi16(sum, 3);
}

// Whole groups of 32 pixels; returns the pixels done.
template <uint32_t Stride>
QX_TARGET_AVX2 size_t luminanceAvx2(const uint8_t *p, size_t n,
                                    uint32_t redAt, uint8_t *out) {
    const __m256i zero = _mm256_setzero_si256();
    const uint32_t blueAt = 2 - redAt;
    size_t i = 0;
    for (; i + 32 <= n; i += 32, p += 32 * Stride) {
        __m256i loads[Stride];
        for (uint32_t j = 0; j < Stride; ++j) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j));
            const __m128i hi =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * (Stride + j)));
            loads[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        }
        const __m256i r = pickChannel2<Stride>(loads, redAt);
        const __m256i g = pickChannel2<Stride>(loads, 1);
        const __m256i b = pickChannel2<Stride>(loads, blueAt);
        const __m256i lo = weigh2(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(g, zero),
                                  _mm256_unpacklo_epi8(b, zero));
        const __m256i hi = weigh2(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(g, zero),
                                  _mm256_unpackhi_epi8(b, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

}  // namespace

void luminanceOfPixelsPlain(const uint8_t *p, size_t n, uint32_t stride, uint32_t redAt,
                            uint8_t *out) {
    const uint32_t blueAt = 2 - redAt;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *q = p + i * stride;
        out[i] = luminance(q[redAt], q[1], q[blueAt]);
    }
}

void luminanceOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t redAt,
                       uint8_t *out) {
    size_t done = 0;
    if (cpuHasAvx2()) {
        done = stride == 3 ? luminanceAvx2<3>(p, n, redAt, out) : luminanceAvx2<4>(p, n, redAt, out);
    }
    if (cpuHasSsse3()) {
        const uint8_t *rest = p + done * stride;
        done += stride == 3 ? luminanceSsse3<3>(rest, n - done, redAt, out + done)
                            : luminanceSsse3<4>(rest, n - done, redAt, out + done);
    }
    luminanceOfPixelsPlain(p + done * stride, n - done, stride, redAt, out + done);
}

}  // namespace qx
