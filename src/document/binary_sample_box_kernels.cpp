// Box kernels, written once (binary_sample_box_forms.inc) for SSE2 and AVX2.
// Passes run forward without an overlapping last vector, so a doubling pass
// done in place only reads bytes ahead of those it has stored.
#include "document/binary_sample_box_kernels.h"

#include <algorithm>
#include <cstring>

#include "qx_isa.h"
#include "qx_vec.h"

namespace qx {
namespace {

template <bool Max>
inline uint8_t pick(uint8_t a, uint8_t b) {
    return Max ? std::max(a, b) : std::min(a, b);
}

namespace sse2 {
using V = V128;
#define QX_FORM_TARGET
#include "document/binary_sample_box_forms.inc"
#undef QX_FORM_TARGET
}  // namespace sse2

namespace avx2 {
using V = V256;
#define QX_FORM_TARGET QX_TARGET_AVX2
#include "document/binary_sample_box_forms.inc"
#undef QX_FORM_TARGET
}  // namespace avx2

}  // namespace

const BoxKernels &boxKernels(bool maximum) {
    if (isaUses(Isa::Avx2)) return maximum ? avx2::kMax : avx2::kMin;
    return maximum ? sse2::kMax : sse2::kMin;
}

}  // namespace qx
