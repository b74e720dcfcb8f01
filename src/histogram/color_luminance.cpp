// Luminance and single channels of 3- and 4-byte pixels, a run at a time,
// into a buffer or counted by pairs. O(n); the vector loops, written once for
// 128-bit (SSSE3) and 256-bit (AVX2) vectors, load 16 pixels per lane as 3 or
// 4 vectors, pick each channel's bytes out with shuffles and weigh them in
// 16-bit lanes for the luminance.
#include "histogram/color_luminance.h"

#include "histogram/packed_pixels.h"
#include "histogram/pair_counts.h"
#include "qx_isa.h"
#include "qx_vec.h"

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

// Counting by pairs: pixels per chunk and per slice (a slice is picked
// between two slices counted; 64 measured best, longer slices take turns).
constexpr size_t kPairChunk = 256;
constexpr size_t kPairSlice = 64;

// The loop over whole groups, once per vector width.
namespace ssse3 {
using V = V128;
#define QX_FORM_TARGET QX_TARGET_SSSE3
#include "histogram/color_luminance_groups.inc"
#undef QX_FORM_TARGET
}  // namespace ssse3

namespace avx2 {
using V = V256;
#define QX_FORM_TARGET QX_TARGET_AVX2
#include "histogram/color_luminance_groups.inc"
#undef QX_FORM_TARGET
}  // namespace avx2

}  // namespace

void luminanceOfPixelsPlain(const uint8_t *p, size_t n, uint32_t stride, uint32_t redAt,
                            uint8_t *out) {
    const uint32_t blueAt = 2 - redAt;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *q = p + i * stride;
        out[i] = luminance(q[redAt], q[1], q[blueAt]);
    }
}

namespace {

// Runs of values: the widest vector loop first, narrower ones after it.
template <bool Luminance>
void valuesOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t at, uint8_t *out) {
    size_t done = 0;
    if (isaUses(Isa::Avx2)) {
        done = stride == 3 ? avx2::valueGroups<3, Luminance>(p, n, at, out)
                           : avx2::valueGroups<4, Luminance>(p, n, at, out);
    }
    if (isaUses(Isa::Sse4)) {
        const uint8_t *rest = p + done * stride;
        done += stride == 3 ? ssse3::valueGroups<3, Luminance>(rest, n - done, at, out + done)
                            : ssse3::valueGroups<4, Luminance>(rest, n - done, at, out + done);
    }
    if constexpr (Luminance) {
        luminanceOfPixelsPlain(p + done * stride, n - done, stride, at, out + done);
    } else {
        for (size_t i = done; i < n; ++i) out[i] = p[i * stride + at];
    }
}

template <bool Luminance>
size_t pairsOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t at, uint32_t *pairs,
                     SplitBins &bins) {
    if (isaUses(Isa::Avx2)) {
        return stride == 3 ? avx2::pairGroups<3, Luminance>(p, n, at, pairs, bins)
                           : avx2::pairGroups<4, Luminance>(p, n, at, pairs, bins);
    }
    if (isaUses(Isa::Sse4)) {
        return stride == 3 ? ssse3::pairGroups<3, Luminance>(p, n, at, pairs, bins)
                           : ssse3::pairGroups<4, Luminance>(p, n, at, pairs, bins);
    }
    return 0;
}

}  // namespace

void luminanceOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t redAt,
                       uint8_t *out) {
    valuesOfPixels<true>(p, n, stride, redAt, out);
}

void channelOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t channel,
                     uint8_t *out) {
    valuesOfPixels<false>(p, n, stride, channel, out);
}

size_t countPairsOfPixels(const uint8_t *p, size_t n, uint32_t stride, bool luminance,
                          uint32_t at, uint32_t *pairs, SplitBins &bins) {
    return luminance ? pairsOfPixels<true>(p, n, stride, at, pairs, bins)
                     : pairsOfPixels<false>(p, n, stride, at, pairs, bins);
}

}  // namespace qx
