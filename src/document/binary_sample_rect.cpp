// 3 x 3 rectangle row: plain loop, then SSE2 and AVX2 forms that take the
// max/min of the rows into a scratch row, then across the column offsets,
// then add the offset with unsigned saturation (held at 0 or 255). A pass
// whose length is not a multiple of the vector ends with one vector that
// overlaps the one before it.
#include "document/binary_sample_rect.h"

#include <algorithm>

#include "qx_isa.h"
#include "qx_vec.h"

namespace qx {

bool sampleRectOf(const ElementPlan &plan, int32_t bytesPerPixel, SampleRect &rect) {
    if (plan.groupCount != 1) return false;
    const PlanGroup &group = plan.groups[0];
    if (group.runCount != 1 || group.rowCount < 1 || group.rowCount > 3) return false;
    const PlanRun &run = plan.runs[group.firstRun];
    if (run.length < 1 || run.length > 3) return false;
    rect.maximum = plan.maximum;
    rect.offset = run.offset;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t row = std::min(k, group.rowCount - 1);
        rect.rowIndex[k] = plan.rows[group.firstRow + row] - plan.dyMin;
        const int32_t column = run.dx + std::min<int32_t>(int32_t(k), run.length - 1);
        rect.columns[k] = ptrdiff_t(column) * ptrdiff_t(bytesPerPixel);
    }
    return true;
}

namespace {

// ---- Plain scalar form ---------------------------------------------------

template <bool Max>
inline uint8_t pick(uint8_t a, uint8_t b) {
    return Max ? std::max(a, b) : std::min(a, b);
}

template <bool Max>
void rectScalar(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n, int32_t s) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t v = r[0][ptrdiff_t(i) + c[0]];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) v = pick<Max>(v, r[k][ptrdiff_t(i) + c[j]]);
        out[i] = static_cast<uint8_t>(std::clamp(int32_t(v) + s, 0, 255));
    }
}

// The vector forms, once per width; a row too short for a vector goes to
// the next narrower form.
namespace sse2 {
using V = V128;
template <bool Max, int Sign>
QX_ALWAYS_INLINE void narrower(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n,
                               int32_t s, uint8_t *) {
    rectScalar<Max>(out, r, c, n, s);
}
#define QX_FORM_TARGET
#include "document/binary_sample_rect_forms.inc"
#undef QX_FORM_TARGET
}  // namespace sse2

namespace avx2 {
using V = V256;
template <bool Max, int Sign>
QX_ALWAYS_INLINE void narrower(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n,
                               int32_t s, uint8_t *vertical) {
    sse2::rectT<Max, Sign>(out, r, c, n, s, vertical);
}
#define QX_FORM_TARGET QX_TARGET_AVX2
#include "document/binary_sample_rect_forms.inc"
#undef QX_FORM_TARGET
}  // namespace avx2

}  // namespace

SampleRectRow sampleRectRow() { return isaUses(Isa::Avx2) ? avx2::rect : sse2::rect; }

}  // namespace qx
