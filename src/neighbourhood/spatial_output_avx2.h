// The output step of the AVX2 spatial kernels: 32 sums of 32 bits become 32
// output bytes (bias added, an arithmetic shift for a divisor 2^k, truncating
// float or double division where each is exact), held within 0..255. O(1) per
// block.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "qx_isa.h"
#include "neighbourhood/spatial_kernels.h"

namespace qx {

struct SumBlock {
    __m256i v[4];  // samples 0-7, 8-15, 16-23, 24-31
};

// 32 signed values held within 0..255 (by the saturating packs) in order.
QX_TARGET_AVX2 inline void storeSumBytes(const SumBlock &v, uint8_t *out) {
    const __m256i p01 = _mm256_packs_epi32(v.v[0], v.v[1]);
    const __m256i p23 = _mm256_packs_epi32(v.v[2], v.v[3]);
    const __m256i bytes = _mm256_packus_epi16(p01, p23);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permutevar8x32_epi32(bytes, order));
}

// q = trunc(sum / divisor) in double (exact for sums below 2^31), then
// q + bias held within 0..255, all in double as the portable form does.
QX_TARGET_AVX2 inline __m256i doubleQuotient(__m128i sums, __m256d divisor, __m256d bias) {
    const __m256d q = _mm256_round_pd(_mm256_div_pd(_mm256_cvtepi32_pd(sums), divisor),
                                      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(q, bias), _mm256_setzero_pd()),
                                    _mm256_set1_pd(255.0));
    return _mm256_castsi128_si256(_mm256_cvttpd_epi32(v));
}

// Output bytes of 32 sums under a rule other than Constant and WideDivide
// (the sums then fit 32 bits).
QX_TARGET_AVX2 inline void emitSums(const OutputRule &rule, SumBlock s, uint8_t *out) {
    const __m256i bias = _mm256_set1_epi32(rule.NarrowBias);
    if (rule.Kind == OutputKind::Add) {
        for (__m256i &v : s.v) v = _mm256_add_epi32(v, bias);
    } else if (rule.Kind == OutputKind::FloatDivide) {
        const __m256 divisor = _mm256_set1_ps(rule.FloatDivisor);
        for (__m256i &v : s.v) {
            const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(v), divisor);
            v = _mm256_add_epi32(_mm256_cvttps_epi32(q), bias);
        }
    } else if (rule.Kind == OutputKind::Shift) {
        const __m128i k = _mm_cvtsi32_si128(rule.ShiftBits);
        const __m256i round = _mm256_set1_epi32((int32_t(1) << rule.ShiftBits) - 1);
        const __m256i fullBias = _mm256_set1_epi32(rule.Bias);
        for (__m256i &v : s.v) {
            const __m256i raised = _mm256_add_epi32(v, _mm256_and_si256(_mm256_srai_epi32(v, 31), round));
            v = _mm256_add_epi32(_mm256_sra_epi32(raised, k), fullBias);
        }
    } else {
        const __m256d divisor = _mm256_set1_pd(rule.DoubleDivisor);
        const __m256d wideBias = _mm256_set1_pd(static_cast<double>(rule.Bias));
        for (__m256i &v : s.v) {
            const __m256i low = doubleQuotient(_mm256_castsi256_si128(v), divisor, wideBias);
            const __m256i high = doubleQuotient(_mm256_extracti128_si256(v, 1), divisor, wideBias);
            v = _mm256_permute2x128_si256(low, high, 0x20);
        }
    }
    storeSumBytes(s, out);
}

}  // namespace qx
