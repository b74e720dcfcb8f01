// Sample kernels: plain loops, then SSE2 and AVX2 forms. Adding a positive
// offset held at 255 is an unsigned saturating add, adding a negative one
// held at 0 an unsigned saturating subtract of its magnitude, so every
// position costs two vector instructions per 16 or 32 bytes.
#include "document/binary_sample_kernels.h"

#include <algorithm>

#include <immintrin.h>

#include "qx_isa.h"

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

// ---- SSE2 ----------------------------------------------------------------

template <bool Max>
inline __m128i pick128(__m128i a, __m128i b) {
    return Max ? _mm_max_epu8(a, b) : _mm_min_epu8(a, b);
}

// Sign: +1 saturating add, -1 saturating subtract, 0 nothing.
template <int Sign>
inline __m128i offset128(__m128i v, __m128i magnitude) {
    if constexpr (Sign > 0) return _mm_adds_epu8(v, magnitude);
    if constexpr (Sign < 0) return _mm_subs_epu8(v, magnitude);
    return v;
}

inline __m128i load128(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store128(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

template <bool Max>
void pairSse2T(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) store128(dst + i, pick128<Max>(load128(a + i), load128(b + i)));
    pairScalar<Max>(dst + i, a + i, b + i, n - i);
}

template <bool Max, int Sign>
void combineSse2T(uint8_t *out, const uint8_t *src, size_t n, int32_t s) {
    const __m128i m = _mm_set1_epi8(static_cast<char>(s < 0 ? -s : s));
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        store128(out + i, pick128<Max>(load128(out + i), offset128<Sign>(load128(src + i), m)));
    combineScalar<Max>(out + i, src + i, n - i, s);
}

template <bool Max, int Sign>
void combinePairSse2T(uint8_t *out, const uint8_t *a, const uint8_t *b, size_t n, int32_t s) {
    const __m128i m = _mm_set1_epi8(static_cast<char>(s < 0 ? -s : s));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = pick128<Max>(load128(a + i), load128(b + i));
        store128(out + i, pick128<Max>(load128(out + i), offset128<Sign>(v, m)));
    }
    combinePairScalar<Max>(out + i, a + i, b + i, n - i, s);
}

template <bool Max>
void reduceBlockSse2(uint8_t *dst, const uint8_t *const *p, uint32_t m, bool onto, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = onto ? load128(dst + i) : load128(p[0] + i);
        for (uint32_t k = onto ? 0 : 1; k < m; ++k) v = pick128<Max>(v, load128(p[k] + i));
        store128(dst + i, v);
    }
    reduceBlockScalar<Max>(dst, p, m, onto, i, n);
}

void reduceSse2(uint8_t *dst, const uint8_t *const *rows, const int32_t *index, int32_t base,
                uint32_t count, ptrdiff_t offset, size_t n, bool maximum) {
    forEachRowBlock(rows, index, base, count, offset,
                    [&](const uint8_t *const *p, uint32_t m, bool onto) {
                        maximum ? reduceBlockSse2<true>(dst, p, m, onto, n)
                                : reduceBlockSse2<false>(dst, p, m, onto, n);
                    });
}

void pairSse2(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n, bool maximum) {
    maximum ? pairSse2T<true>(dst, a, b, n) : pairSse2T<false>(dst, a, b, n);
}

void combineSse2(uint8_t *out, const uint8_t *src, size_t n, int32_t s, bool maximum) {
    if (maximum) {
        s > 0   ? combineSse2T<true, 1>(out, src, n, s)
        : s < 0 ? combineSse2T<true, -1>(out, src, n, s)
                : combineSse2T<true, 0>(out, src, n, s);
    } else {
        s > 0   ? combineSse2T<false, 1>(out, src, n, s)
        : s < 0 ? combineSse2T<false, -1>(out, src, n, s)
                : combineSse2T<false, 0>(out, src, n, s);
    }
}

void combinePairSse2(uint8_t *out, const uint8_t *a, const uint8_t *b, size_t n, int32_t s,
                     bool maximum) {
    if (maximum) {
        s > 0   ? combinePairSse2T<true, 1>(out, a, b, n, s)
        : s < 0 ? combinePairSse2T<true, -1>(out, a, b, n, s)
                : combinePairSse2T<true, 0>(out, a, b, n, s);
    } else {
        s > 0   ? combinePairSse2T<false, 1>(out, a, b, n, s)
        : s < 0 ? combinePairSse2T<false, -1>(out, a, b, n, s)
                : combinePairSse2T<false, 0>(out, a, b, n, s);
    }
}

// ---- AVX2 ----------------------------------------------------------------

template <bool Max>
QX_TARGET_AVX2 inline __m256i pick256(__m256i a, __m256i b) {
    return Max ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
}

template <int Sign>
QX_TARGET_AVX2 inline __m256i offset256(__m256i v, __m256i magnitude) {
    if constexpr (Sign > 0) return _mm256_adds_epu8(v, magnitude);
    if constexpr (Sign < 0) return _mm256_subs_epu8(v, magnitude);
    return v;
}

QX_TARGET_AVX2 inline __m256i load256(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
QX_TARGET_AVX2 inline void store256(uint8_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

template <bool Max>
QX_TARGET_AVX2 void pairAvx2T(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) store256(dst + i, pick256<Max>(load256(a + i), load256(b + i)));
    pairScalar<Max>(dst + i, a + i, b + i, n - i);
}

template <bool Max, int Sign>
QX_TARGET_AVX2 void combineAvx2T(uint8_t *out, const uint8_t *src, size_t n, int32_t s) {
    const __m256i m = _mm256_set1_epi8(static_cast<char>(s < 0 ? -s : s));
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        store256(out + i, pick256<Max>(load256(out + i), offset256<Sign>(load256(src + i), m)));
    combineScalar<Max>(out + i, src + i, n - i, s);
}

template <bool Max, int Sign>
QX_TARGET_AVX2 void combinePairAvx2T(uint8_t *out, const uint8_t *a, const uint8_t *b, size_t n,
                                     int32_t s) {
    const __m256i m = _mm256_set1_epi8(static_cast<char>(s < 0 ? -s : s));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = pick256<Max>(load256(a + i), load256(b + i));
        store256(out + i, pick256<Max>(load256(out + i), offset256<Sign>(v, m)));
    }
    combinePairScalar<Max>(out + i, a + i, b + i, n - i, s);
}

template <bool Max>
QX_TARGET_AVX2 void reduceBlockAvx2(uint8_t *dst, const uint8_t *const *p, uint32_t m, bool onto,
                                    size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v = onto ? load256(dst + i) : load256(p[0] + i);
        for (uint32_t k = onto ? 0 : 1; k < m; ++k) v = pick256<Max>(v, load256(p[k] + i));
        store256(dst + i, v);
    }
    reduceBlockScalar<Max>(dst, p, m, onto, i, n);
}

QX_TARGET_AVX2 void reduceAvx2(uint8_t *dst, const uint8_t *const *rows, const int32_t *index,
                        int32_t base, uint32_t count, ptrdiff_t offset, size_t n, bool maximum) {
    const uint8_t *p[ReduceBlock];
    for (uint32_t done = 0; done < count; done += ReduceBlock) {
        const uint32_t m = count - done < ReduceBlock ? count - done : ReduceBlock;
        for (uint32_t k = 0; k < m; ++k) p[k] = rows[index[done + k] - base] + offset;
        maximum ? reduceBlockAvx2<true>(dst, p, m, done != 0, n)
                : reduceBlockAvx2<false>(dst, p, m, done != 0, n);
    }
}

QX_TARGET_AVX2 void pairAvx2(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n,
                             bool maximum) {
    maximum ? pairAvx2T<true>(dst, a, b, n) : pairAvx2T<false>(dst, a, b, n);
}

QX_TARGET_AVX2 void combineAvx2(uint8_t *out, const uint8_t *src, size_t n, int32_t s,
                                bool maximum) {
    if (maximum) {
        s > 0   ? combineAvx2T<true, 1>(out, src, n, s)
        : s < 0 ? combineAvx2T<true, -1>(out, src, n, s)
                : combineAvx2T<true, 0>(out, src, n, s);
    } else {
        s > 0   ? combineAvx2T<false, 1>(out, src, n, s)
        : s < 0 ? combineAvx2T<false, -1>(out, src, n, s)
                : combineAvx2T<false, 0>(out, src, n, s);
    }
}

QX_TARGET_AVX2 void combinePairAvx2(uint8_t *out, const uint8_t *a, const uint8_t *b, size_t n,
                                    int32_t s, bool maximum) {
    if (maximum) {
        s > 0   ? combinePairAvx2T<true, 1>(out, a, b, n, s)
        : s < 0 ? combinePairAvx2T<true, -1>(out, a, b, n, s)
                : combinePairAvx2T<true, 0>(out, a, b, n, s);
    } else {
        s > 0   ? combinePairAvx2T<false, 1>(out, a, b, n, s)
        : s < 0 ? combinePairAvx2T<false, -1>(out, a, b, n, s)
                : combinePairAvx2T<false, 0>(out, a, b, n, s);
    }
}

const SampleKernels Sse2{pairSse2, combineSse2, combinePairSse2, reduceSse2};
const SampleKernels Avx2{pairAvx2, combineAvx2, combinePairAvx2, reduceAvx2};

}  // namespace

const SampleKernels &sampleKernels() { return isaUses(Isa::Avx2) ? Avx2 : Sse2; }

}  // namespace qx
