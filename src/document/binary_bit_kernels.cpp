// Word kernels on 1-bit rows. One generic body per kernel, compiled twice:
// for the baseline (SSE2 vectors of two words) and for AVX2 (four words).
// The funnel shift (w[i] << r) | ((w[i + 1] >> 1) >> (63 - r)) needs no branch
// for r = 0.
#include "document/binary_bit_kernels.h"

#include <cstring>
#include "qx_isa.h"


namespace qx {
namespace {

// The 64 pixels starting r pixels into w[i]: for r = 3, the low 61 bits of w[i] move up and the
// top 3 bits of w[i + 1] fill the bottom. Shifting right in two steps gives 0 for r = 0, where a
// single shift by 64 would be undefined. w[i + 1] is read even then.
QX_ALWAYS_INLINE uint64_t funnel(const uint64_t *__restrict w, size_t i, unsigned r) {
    return (w[i] << r) | ((w[i + 1] >> 1) >> (63 - r));
}

template <bool Any>
QX_ALWAYS_INLINE uint64_t op(uint64_t a, uint64_t b) {
    return Any ? a | b : a & b;
}

// Reads word n of both operands, even of one whose shift is 0, so both need a readable word there.
template <bool Any>
QX_ALWAYS_INLINE void pairBody(uint64_t *__restrict dst, const uint64_t *__restrict a, unsigned ra,
                               const uint64_t *__restrict b, unsigned rb, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = op<Any>(funnel(a, i, ra), funnel(b, i, rb));
}

// dst is an input too: the caller must have filled it, with zeros before the first OR or ones
// before the first AND.
template <bool Any>
QX_ALWAYS_INLINE void accumulateBody(uint64_t *__restrict dst, const uint64_t *__restrict a,
                                     unsigned ra, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = op<Any>(dst[i], funnel(a, i, ra));
}

template <bool Any>
QX_ALWAYS_INLINE void accumulatePairBody(uint64_t *__restrict dst, const uint64_t *__restrict a,
                                         unsigned ra, const uint64_t *__restrict b, unsigned rb,
                                         size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = op<Any>(dst[i], op<Any>(funnel(a, i, ra), funnel(b, i, rb)));
}

// An unshifted operand reads no word past n: keep it so, and let the loop
// without the shift be the one the compiler sees when r is 0.
template <bool Any>
QX_ALWAYS_INLINE void accumulatePlain(uint64_t *__restrict dst, const uint64_t *__restrict a,
                                      size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = op<Any>(dst[i], a[i]);
}

template <bool Any>
QX_ALWAYS_INLINE void pairPlain(uint64_t *__restrict dst, const uint64_t *__restrict a,
                                const uint64_t *__restrict b, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = op<Any>(a[i], b[i]);
}

// ATTR sets the instruction set of the three functions, and the bodies are inlined into each, so
// one source serves both builds. The test of `any` sits outside the loops, leaving a fixed
// operation inside. The plain loops run only when no operand is shifted; accumulatePair has no
// such path.
#define QX_BIT_KERNELS(SUFFIX, ATTR)                                                            \
    ATTR void pair##SUFFIX(uint64_t *dst, const uint64_t *a, unsigned ra, const uint64_t *b,    \
                           unsigned rb, size_t n, bool any) {                                   \
        if (ra == 0 && rb == 0)                                                                 \
            any ? pairPlain<true>(dst, a, b, n) : pairPlain<false>(dst, a, b, n);               \
        else                                                                                    \
            any ? pairBody<true>(dst, a, ra, b, rb, n) : pairBody<false>(dst, a, ra, b, rb, n); \
    }                                                                                           \
    ATTR void accumulate##SUFFIX(uint64_t *dst, const uint64_t *a, unsigned ra, size_t n,       \
                                 bool any) {                                                    \
        if (ra == 0)                                                                            \
            any ? accumulatePlain<true>(dst, a, n) : accumulatePlain<false>(dst, a, n);         \
        else                                                                                    \
            any ? accumulateBody<true>(dst, a, ra, n) : accumulateBody<false>(dst, a, ra, n);   \
    }                                                                                           \
    ATTR void accumulatePair##SUFFIX(uint64_t *dst, const uint64_t *a, unsigned ra,             \
                                     const uint64_t *b, unsigned rb, size_t n, bool any) {      \
        any ? accumulatePairBody<true>(dst, a, ra, b, rb, n)                                    \
            : accumulatePairBody<false>(dst, a, ra, b, rb, n);                                  \
    }

QX_BIT_KERNELS(Baseline, )
QX_BIT_KERNELS(Avx2, QX_TARGET_AVX2)

const BitKernels Baseline{pairBaseline, accumulateBaseline, accumulatePairBaseline};
// Building this table runs no AVX2 code; its functions may be called only where bitKernels()
// selects them.
const BitKernels Avx2{pairAvx2, accumulateAvx2, accumulatePairAvx2};

// The copy allows any alignment, and the swap puts the first byte on top, so pixel 0 becomes bit
// 63. All 8 bytes must be readable.
uint64_t loadBigEndian(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);
}

}  // namespace

const BitKernels &bitKernels() { return isaUses(Isa::Avx2) ? Avx2 : Baseline; }

// Width must be at least 1, since both edge pixels are read back from the words. `words` must
// point leftWords into its buffer, with room for rightWords after the row.
void loadBitRow(const uint8_t *bytes, int32_t width, uint64_t *words, size_t leftWords,
                size_t rightWords) {
    const size_t full = size_t(width) / 64, rest = size_t(width) % 64;
    for (size_t i = 0; i < full; ++i) words[i] = loadBigEndian(bytes + 8 * i);
    size_t count = full;
    if (rest != 0) {
        // Only the bytes holding pixels are copied, so nothing past them in the row is read: width
        // 70 leaves 6 pixels, hence 1 byte.
        uint8_t tail[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(tail, bytes + 8 * full, (rest + 7) / 8);
        words[count++] = loadBigEndian(tail);
    }
    // Each edge pixel is spread over a whole word, ready to be copied into the pads.
    const uint64_t first = (words[0] >> 63) ? ~uint64_t(0) : 0;
    const size_t lastBit = size_t(width - 1);
    const uint64_t last = ((words[lastBit / 64] >> (63 - lastBit % 64)) & 1) ? ~uint64_t(0) : 0;
    if (rest != 0) {
        // With 6 pixels left, keep has its top 6 bits set and the other 58 take the last pixel's
        // value. The shift stays within 1..63 because rest is not 0.
        const uint64_t keep = ~uint64_t(0) << (64 - rest);
        words[count - 1] = (words[count - 1] & keep) | (last & ~keep);
    }
    for (size_t i = 0; i < rightWords; ++i) words[count + i] = last;
    for (size_t i = 1; i <= leftWords; ++i) words[-static_cast<ptrdiff_t>(i)] = first;
}

// Writes the used bytes whatever byteCount says, so it must be at least (width + 7) / 8.
void storeBitRow(const uint64_t *words, int32_t width, uint8_t *bytes, size_t byteCount) {
    const size_t used = (size_t(width) + 7) / 8, full = used / 8;
    for (size_t i = 0; i < full; ++i) {
        const uint64_t w = __builtin_bswap64(words[i]);
        std::memcpy(bytes + 8 * i, &w, 8);
    }
    if (used > 8 * full) {
        // After the swap the leading pixels come first in memory, so a partial copy takes the
        // right bytes.
        const uint64_t w = __builtin_bswap64(words[full]);
        std::memcpy(bytes + 8 * full, &w, used - 8 * full);
    }
    // Clears the bits past width, which the filter leaves undefined: width 70 gives the mask 0xFC
    // for the ninth byte.
    if (width % 8 != 0) bytes[used - 1] &= uint8_t(0xFF00u >> (width % 8));
    if (byteCount > used) std::memset(bytes + used, 0, byteCount - used);
}

}  // namespace qx
