// Luminance and single channels of 3- and 4-byte pixels, a run at a time.
// O(n); the vector loops, written once for 128-bit (SSSE3) and 256-bit (AVX2)
// vectors, load 16 pixels per lane as 3 or 4 vectors, pick each channel's
// bytes out with shuffles and weigh them in 16-bit lanes for the luminance.
#include "histogram/color_luminance.h"

#include "histogram/packed_pixels.h"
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

void luminanceOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t redAt,
                       uint8_t *out) {
    size_t done = 0;
    if (isaUses(Isa::Avx2)) {
        done = stride == 3 ? avx2::luminanceGroups<3>(p, n, redAt, out)
                           : avx2::luminanceGroups<4>(p, n, redAt, out);
    }
    if (isaUses(Isa::Sse4)) {
        const uint8_t *rest = p + done * stride;
        done += stride == 3 ? ssse3::luminanceGroups<3>(rest, n - done, redAt, out + done)
                            : ssse3::luminanceGroups<4>(rest, n - done, redAt, out + done);
    }
    luminanceOfPixelsPlain(p + done * stride, n - done, stride, redAt, out + done);
}

void channelOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t channel,
                     uint8_t *out) {
    size_t done = 0;
    if (isaUses(Isa::Avx2)) {
        done = stride == 3 ? avx2::channelGroups<3>(p, n, channel, out)
                           : avx2::channelGroups<4>(p, n, channel, out);
    }
    if (isaUses(Isa::Sse4)) {
        const uint8_t *rest = p + done * stride;
        done += stride == 3 ? ssse3::channelGroups<3>(rest, n - done, channel, out + done)
                            : ssse3::channelGroups<4>(rest, n - done, channel, out + done);
    }
    for (size_t i = done; i < n; ++i) out[i] = p[i * stride + channel];
}

}  // namespace qx
