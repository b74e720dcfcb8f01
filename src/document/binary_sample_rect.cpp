// 3 x 3 rectangle row: plain loop, then SSE2 and AVX2 forms that take the
// max/min of the rows into a scratch row, then across the column offsets,
// then add the offset with unsigned saturation (held at 0 or 255). A pass
// whose length is not a multiple of the vector ends with one vector that
// overlaps the one before it.
#include "document/binary_sample_rect.h"

#include <algorithm>

#include <immintrin.h>

#include "qx_isa.h"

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

// ---- SSE2 ----------------------------------------------------------------
// Every pass runs as whole vectors plus one last vector overlapping the one
// before it, so n must be at least one vector.

template <bool Max>
inline __m128i pick128(__m128i a, __m128i b) {
    return Max ? _mm_max_epu8(a, b) : _mm_min_epu8(a, b);
}

inline __m128i load128(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// dst[i] = held(max/min(a[i], b[i], d[i]) + sign * m) for i < n.
template <bool Max, int Sign>
void pass3Sse2(uint8_t *dst, const uint8_t *a, const uint8_t *b, const uint8_t *d, size_t n,
               __m128i m) {
    for (size_t i = 0;; i += 16) {
        if (i + 16 > n) i = n - 16;
        __m128i v = pick128<Max>(pick128<Max>(load128(a + i), load128(b + i)), load128(d + i));
        if constexpr (Sign > 0) v = _mm_adds_epu8(v, m);
        if constexpr (Sign < 0) v = _mm_subs_epu8(v, m);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), v);
        if (i + 16 == n) break;
    }
}

// One column offset: a single pass. Else the rows' max/min into `vertical`
// (skipped for a single row), then across the columns.
template <bool Max, int Sign>
void rectSse2T(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n, int32_t s,
               uint8_t *vertical) {
    if (n < 16) return rectScalar<Max>(out, r, c, n, s);
    const __m128i m = _mm_set1_epi8(static_cast<char>(s < 0 ? -s : s));
    if (c[0] == c[2]) return pass3Sse2<Max, Sign>(out, r[0] + c[0], r[1] + c[0], r[2] + c[0], n, m);
    const uint8_t *v = r[0];
    if (r[0] != r[1] || r[0] != r[2]) {
        const size_t span = n + size_t(c[2] - c[0]);
        pass3Sse2<Max, 0>(vertical + c[0], r[0] + c[0], r[1] + c[0], r[2] + c[0], span, m);
        v = vertical;
    }
    pass3Sse2<Max, Sign>(out, v + c[0], v + c[1], v + c[2], n, m);
}

// ---- AVX2 ----------------------------------------------------------------

template <bool Max>
QX_TARGET_AVX2 inline __m256i pick256(__m256i a, __m256i b) {
    return Max ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
}

QX_TARGET_AVX2 inline __m256i load256(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

template <bool Max, int Sign>
QX_TARGET_AVX2 void pass3Avx2(uint8_t *dst, const uint8_t *a, const uint8_t *b, const uint8_t *d,
                              size_t n, __m256i m) {
    for (size_t i = 0;; i += 32) {
        if (i + 32 > n) i = n - 32;
        __m256i v = pick256<Max>(pick256<Max>(load256(a + i), load256(b + i)), load256(d + i));
        if constexpr (Sign > 0) v = _mm256_adds_epu8(v, m);
        if constexpr (Sign < 0) v = _mm256_subs_epu8(v, m);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), v);
        if (i + 32 == n) break;
    }
}

template <bool Max, int Sign>
QX_TARGET_AVX2 void rectAvx2T(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n,
                              int32_t s, uint8_t *vertical) {
    if (n < 32) return rectSse2T<Max, Sign>(out, r, c, n, s, vertical);
    const __m256i m = _mm256_set1_epi8(static_cast<char>(s < 0 ? -s : s));
    if (c[0] == c[2]) return pass3Avx2<Max, Sign>(out, r[0] + c[0], r[1] + c[0], r[2] + c[0], n, m);
    const uint8_t *v = r[0];
    if (r[0] != r[1] || r[0] != r[2]) {
        const size_t span = n + size_t(c[2] - c[0]);
        pass3Avx2<Max, 0>(vertical + c[0], r[0] + c[0], r[1] + c[0], r[2] + c[0], span, m);
        v = vertical;
    }
    pass3Avx2<Max, Sign>(out, v + c[0], v + c[1], v + c[2], n, m);
}

// Picks the instantiation for the direction and the offset's sign.
#define QX_RECT_DISPATCH(form)                                                                 \
    if (maximum) {                                                                             \
        s > 0   ? form<true, 1>(out, r, c, n, s, vertical)                                     \
        : s < 0 ? form<true, -1>(out, r, c, n, s, vertical)                                    \
                : form<true, 0>(out, r, c, n, s, vertical);                                    \
    } else {                                                                                   \
        s > 0   ? form<false, 1>(out, r, c, n, s, vertical)                                    \
        : s < 0 ? form<false, -1>(out, r, c, n, s, vertical)                                   \
                : form<false, 0>(out, r, c, n, s, vertical);                                   \
    }

void rectSse2(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n, int32_t s,
              bool maximum, uint8_t *vertical) {
    QX_RECT_DISPATCH(rectSse2T)
}

QX_TARGET_AVX2 void rectAvx2(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n,
                             int32_t s, bool maximum, uint8_t *vertical) {
    QX_RECT_DISPATCH(rectAvx2T)
}
#undef QX_RECT_DISPATCH

}  // namespace

SampleRectRow sampleRectRow() { return isaUses(Isa::Avx2) ? rectAvx2 : rectSse2; }

}  // namespace qx
