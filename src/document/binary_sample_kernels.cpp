// Sample kernels: plain loops, then the SSE2 and AVX2 forms, written once for
// both widths. Adding a positive offset held at 255 is an unsigned saturating
// add, adding a negative one held at 0 an unsigned saturating subtract of its
// magnitude, so every position costs two vector instructions per 16 or 32 bytes.
#include "document/binary_sample_kernels.h"

#include <algorithm>

#include "qx_isa.h"
#include "qx_vec.h"

namespace qx {
namespace {

// ---- Plain scalar form ---------------------------------------------------

inline uint8_t held(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

template <bool Max>
inline uint8_t pick(uint8_t a, uint8_t b) {
    return Max ? std::max(a, b) : std::min(a, b);
}

template <bool Max>
void pairScalar(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = pick<Max>(a[i], b[i]);
}

template <bool Max>
void combineScalar(uint8_t *out, const uint8_t *src, size_t n, int32_t s) {
    for (size_t i = 0; i < n; ++i) out[i] = pick<Max>(out[i], held(src[i] + s));
}

template <bool Max>
void combinePairScalar(uint8_t *out, const uint8_t *a, const uint8_t *b, size_t n, int32_t s) {
    for (size_t i = 0; i < n; ++i) out[i] = pick<Max>(out[i], held(pick<Max>(a[i], b[i]) + s));
}

// Rows are reduced in blocks of at most 16 whose addresses are held in a
// local array, so the loads need no re-reading of the row table.
constexpr uint32_t ReduceBlock = 16;

template <bool Max>
void reduceBlockScalar(uint8_t *dst, const uint8_t *const *p, uint32_t m, bool onto, size_t from,
                       size_t n) {
    for (size_t i = from; i < n; ++i) {
        uint8_t v = onto ? dst[i] : p[0][i];
        for (uint32_t k = onto ? 0 : 1; k < m; ++k) v = pick<Max>(v, p[k][i]);
        dst[i] = v;
    }
}

// Calls block(p, m, onto) for every block of rows; onto: dst already holds
// the earlier blocks' result.
template <class Block>
void forEachRowBlock(const uint8_t *const *rows, const int32_t *index, int32_t base, uint32_t count,
                     ptrdiff_t offset, Block block) {
    const uint8_t *p[ReduceBlock];
    for (uint32_t done = 0; done < count; done += ReduceBlock) {
        const uint32_t m = count - done < ReduceBlock ? count - done : ReduceBlock;
        for (uint32_t k = 0; k < m; ++k) p[k] = rows[index[done + k] - base] + offset;
        block(p, m, done != 0);
    }
}

// The vector forms, once per width. The walk over row blocks stays written
// per form: the SSE2 one through forEachRowBlock (with the loop written out it
// ran about 40 % slower), the AVX2 one written out (through forEachRowBlock the
// compiler no longer inlines its blocks).
namespace sse2 {
using V = V128;
#define QX_FORM_TARGET
#include "document/binary_sample_forms.inc"
#undef QX_FORM_TARGET

void reduce(uint8_t *dst, const uint8_t *const *rows, const int32_t *index, int32_t base,
            uint32_t count, ptrdiff_t offset, size_t n, bool maximum) {
    forEachRowBlock(rows, index, base, count, offset,
                    [&](const uint8_t *const *p, uint32_t m, bool onto) {
                        maximum ? reduceBlock<true>(dst, p, m, onto, n)
                                : reduceBlock<false>(dst, p, m, onto, n);
                    });
}

const SampleKernels kKernels{pair, combine, combinePair, reduce};
}  // namespace sse2

namespace avx2 {
using V = V256;
#define QX_FORM_TARGET QX_TARGET_AVX2
#include "document/binary_sample_forms.inc"
#undef QX_FORM_TARGET

QX_TARGET_AVX2 void reduce(uint8_t *dst, const uint8_t *const *rows, const int32_t *index,
                           int32_t base, uint32_t count, ptrdiff_t offset, size_t n, bool maximum) {
    const uint8_t *p[ReduceBlock];
    for (uint32_t done = 0; done < count; done += ReduceBlock) {
        const uint32_t m = count - done < ReduceBlock ? count - done : ReduceBlock;
        for (uint32_t k = 0; k < m; ++k) p[k] = rows[index[done + k] - base] + offset;
        maximum ? reduceBlock<true>(dst, p, m, done != 0, n)
                : reduceBlock<false>(dst, p, m, done != 0, n);
    }
}

const SampleKernels kKernels{pair, combine, combinePair, reduce};
}  // namespace avx2

}  // namespace

const SampleKernels &sampleKernels() {
    return isaUses(Isa::Avx2) ? avx2::kKernels : sse2::kKernels;
}

}  // namespace qx
