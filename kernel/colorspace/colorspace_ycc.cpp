// YCbCr rows (full-range BT.601 as JPEG uses): three multiply-adds per
// component in 16 fractional bits; O(count), branch-free, vectorised.
#include "colorspace_loop.h"
#include "colorspace_pixel.h"
#include "qx_isa.h"

namespace qxk::cs {
namespace {

QX_ALWAYS_INLINE void fromBgr(const uint8_t *in, uint8_t *out) {
    bgrToYcc(in[0], in[1], in[2], out);
}
QX_ALWAYS_INLINE void toBgr(const uint8_t *in, uint8_t *out) {
    yccToBgr(in[0], in[1], in[2], out);
}

}  // namespace

SpaceRows yccRows() { return pickRows<3, fromBgr, toBgr>(); }

}  // namespace qxk::cs
