// CMYK rows: four components per pixel, K = 255 - max and C, M, Y scaled to
// the range max leaves; O(count), three step divisions per pixel forward and
// multiplications back, both loops branch-free and vectorised.
#include "colorspace_divide.h"
#include "colorspace_loop.h"
#include "colorspace_pixel.h"
#include "qx_isa.h"

namespace qxk::cs {
namespace {

QX_ALWAYS_INLINE void fromBgr(const uint8_t *in, uint8_t *out) {
    bgrToCmyk<DivideSteps>(in[0], in[1], in[2], out);
}
QX_ALWAYS_INLINE void toBgr(const uint8_t *in, uint8_t *out) {
    cmykToBgr(in[0], in[1], in[2], in[3], out);
}

}  // namespace

SpaceRows cmykRows() { return pickRows<4, fromBgr, toBgr>(); }

}  // namespace qxk::cs
