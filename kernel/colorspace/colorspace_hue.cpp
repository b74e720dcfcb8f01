// HSV and HLS rows: a hue of 256 steps per turn with value or lightness and
// saturation; O(count), two step divisions per pixel forward and each
// component's share of the hue back, both loops branch-free and vectorised;
// HSV with AVX2 by hand-written steps of 8 pixels, the rest by the loop.
#include "colorspace_divide.h"
#include "colorspace_hsv_avx2.h"
#include "colorspace_loop.h"
#include "colorspace_pixel.h"
#include "qx_isa.h"

namespace qxk::cs {
namespace {

QX_ALWAYS_INLINE void hsvFrom(const uint8_t *in, uint8_t *out) {
    bgrToHsv<DivideSteps>(in[0], in[1], in[2], out);
}
QX_ALWAYS_INLINE void hsvTo(const uint8_t *in, uint8_t *out) {
    hsvToBgr(in[0], in[1], in[2], out);
}
QX_ALWAYS_INLINE void hlsFrom(const uint8_t *in, uint8_t *out) {
    bgrToHls<DivideSteps>(in[0], in[1], in[2], out);
}
QX_ALWAYS_INLINE void hlsTo(const uint8_t *in, uint8_t *out) {
    hlsToBgr(in[0], in[1], in[2], out);
}

QX_TARGET_AVX2 void hsvFromRowAvx2(const uint8_t *__restrict in, uint8_t *__restrict out,
                                   int count) {
    const int done = hsvFromBgrAvx2(in, out, count);
    rowAvx2<3, 3, hsvFrom>(in + 3 * done, out + 3 * done, count - done);
}
QX_TARGET_AVX2 void hsvToRowAvx2(const uint8_t *__restrict in, uint8_t *__restrict out,
                                 int count) {
    const int done = hsvToBgrAvx2(in, out, count);
    rowAvx2<3, 3, hsvTo>(in + 3 * done, out + 3 * done, count - done);
}

}  // namespace

SpaceRows hsvRows() {
    if (qx::isaUses(qx::Isa::Avx2)) return {hsvFromRowAvx2, hsvToRowAvx2, 3};
    return pickRows<3, hsvFrom, hsvTo>();
}

SpaceRows hlsRows() { return pickRows<3, hlsFrom, hlsTo>(); }

}  // namespace qxk::cs
