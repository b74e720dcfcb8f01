// The AVX2 separable row kernel: column sums of 16 bits from pairs of window
// rows by vpmaddubsw (signed byte factors) or from single rows by 16-bit
// products, 32 samples per block over the
// padded row; then the row pass by vpmaddwd on pairs of 16-bit column sums
// (or by 16-bit products when every sum fits 16 unsigned bits), 32 outputs
// held in registers across the row taps, and the output step.
// Cost per 32 samples: column pairs + 2 x row pairs multiply-adds.
#include <immintrin.h>

#include "neighbourhood/spatial_output_avx2.h"
#include "neighbourhood/spatial_separable.h"
#include "qx_isa.h"

namespace qx {
namespace {

// Column sums (modulo 2^16, less ColumnOffset) of samples i .. i + 31 of the
// padded row (sources point at its first sample), stored in order.
QX_TARGET_AVX2 inline void columnBlockPairs(const SeparablePlan &s, size_t i, int16_t *sums) {
    __m256i low = _mm256_setzero_si256(), high = low;  // samples 0-7 16-23 | 8-15 24-31
    // Locals: the stores below could otherwise alias the plan's fields.
    const uint8_t *const *sources = s.ColumnSources;
    const int16_t *weights = s.BytePairColumn;
    const uint32_t pairs = s.columnPairs();
    for (uint32_t p = 0; p < pairs; ++p) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sources[2 * p] + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sources[2 * p + 1] + i));
        const __m256i w = _mm256_set1_epi16(weights[p]);
        low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w));
        high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w));
    }
    const __m256i offset = _mm256_set1_epi16(s.ColumnOffset);
    low = _mm256_sub_epi16(low, offset);
    high = _mm256_sub_epi16(high, offset);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + i), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + i + 16),
                        _mm256_permute2x128_si256(low, high, 0x31));
}

// The same one tap at a time, by 16-bit products.
QX_TARGET_AVX2 inline void columnBlockSingles(const SeparablePlan &s, size_t i, int16_t *sums) {
    const __m256i offset = _mm256_set1_epi16(s.ColumnOffset);
    __m256i low = _mm256_sub_epi16(_mm256_setzero_si256(), offset), high = low;
    const uint8_t *const *sources = s.ColumnSources;
    const int16_t *weights = s.Column16;
    const uint32_t taps = s.ColumnTaps;
    for (uint32_t k = 0; k < taps; ++k) {
        const uint8_t *a = sources[k] + i;
        const __m256i w = _mm256_set1_epi16(weights[k]);
        const __m256i a0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)));
        const __m256i a1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16)));
        low = _mm256_add_epi16(low, _mm256_mullo_epi16(a0, w));
        high = _mm256_add_epi16(high, _mm256_mullo_epi16(a1, w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + i), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + i + 16), high);
}

QX_TARGET_AVX2 inline void columnBlock(const SeparablePlan &s, size_t i, int16_t *sums) {
    if (s.ColumnBytePairs) columnBlockPairs(s, i, sums);
    else columnBlockSingles(s, i, sums);
}

// Row sums of outputs i .. i + 31 from the column sums (sums: sample 0).
QX_TARGET_AVX2 inline SumBlock rowBlock(const SeparablePlan &s, const int16_t *sums, size_t i) {
    // r0: outputs 0-3 8-11, r1: 4-7 12-15, r2: 16-19 24-27, r3: 20-23 28-31.
    __m256i r0 = _mm256_set1_epi32(s.RowStart), r1 = r0, r2 = r0, r3 = r0;
    const int32_t *offsets = s.RowOffset;
    const int32_t *weights = s.PairRow;
    const uint32_t pairs = s.rowPairs();
    for (uint32_t p = 0; p < pairs; ++p) {
        const int16_t *a = sums + static_cast<ptrdiff_t>(i) + offsets[2 * p];
        const int16_t *b = sums + static_cast<ptrdiff_t>(i) + offsets[2 * p + 1];
        const __m256i w = _mm256_set1_epi32(weights[p]);
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + 16));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 16));
        r0 = _mm256_add_epi32(r0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), w));
        r1 = _mm256_add_epi32(r1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), w));
        r2 = _mm256_add_epi32(r2, _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), w));
        r3 = _mm256_add_epi32(r3, _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), w));
    }
    return SumBlock{{_mm256_permute2x128_si256(r0, r1, 0x20), _mm256_permute2x128_si256(r0, r1, 0x31),
                     _mm256_permute2x128_si256(r2, r3, 0x20), _mm256_permute2x128_si256(r2, r3, 0x31)}};
}

// Output bytes i .. i + 31 from 16-bit row sums: S modulo 2^16 is S itself
// (0..65535), its quotient by 2^k (k >= 1) a logical shift below 2^15, and
// the bias, held within 16 bits, is added saturating: a bias beyond that range
// puts every sample at 0 or 255 either way.
QX_TARGET_AVX2 inline void rowBlock16(const SeparablePlan &s, const int16_t *sums, size_t i,
                                      const OutputRule &rule, uint8_t *out) {
    __m256i a0 = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(s.RowStart))), a1 = a0;
    const int32_t *offsets = s.RowOffset;
    const int16_t *weights = s.Row16;
    const uint32_t taps = s.RowTaps;
    for (uint32_t k = 0; k < taps; ++k) {
        const int16_t *v = sums + static_cast<ptrdiff_t>(i) + offsets[k];
        const __m256i w = _mm256_set1_epi16(weights[k]);
        a0 = _mm256_add_epi16(a0, _mm256_mullo_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(v)), w));
        a1 = _mm256_add_epi16(a1, _mm256_mullo_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(v + 16)), w));
    }
    const __m128i shift = _mm_cvtsi32_si128(rule.ShiftBits);
    const int32_t bias = rule.Bias < INT16_MIN ? INT16_MIN : rule.Bias > INT16_MAX ? INT16_MAX : rule.Bias;
    const __m256i bias16 = _mm256_set1_epi16(static_cast<int16_t>(bias));
    const __m256i v0 = _mm256_adds_epi16(_mm256_srl_epi16(a0, shift), bias16);
    const __m256i v1 = _mm256_adds_epi16(_mm256_srl_epi16(a1, shift), bias16);
    // packus: samples 0-7 16-23 | 8-15 24-31; the permute puts them in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), bytes);
}

// Blocks of 32 cover 0..n (n >= 32), the last one overlapping the one before
// it: a repeated sample is stored again with the same value.
QX_TARGET_AVX2 void columnsNarrow(const SpatialRowJob &job, int16_t *padded) {
    const SeparablePlan &s = job.Plan->Separable;
    for (uint32_t k = 0; k < s.ColumnTaps; ++k) {
        s.ColumnSources[k] = job.Rows[s.ColumnRow[k]] - s.Before;
    }
    s.ColumnSources[s.ColumnTaps] = s.ColumnSources[s.ColumnTaps - 1];
    const size_t total = s.Before + job.Count + s.After;
    size_t i = 0;
    for (; i + 32 <= total; i += 32) columnBlock(s, i, padded);
    if (i < total) columnBlock(s, total - 32, padded);
}

QX_TARGET_AVX2 void rowsNarrow(const SpatialRowJob &job, const int16_t *padded) {
    const SeparablePlan &s = job.Plan->Separable;
    size_t i = 0;
    const int16_t *sums = padded + s.Before;
    const OutputRule &rule = job.Plan->Rule;
    if (s.RowSums16) {
        for (i = 0; i + 32 <= job.Count; i += 32) rowBlock16(s, sums, i, rule, job.Out + i);
        if (i < job.Count) rowBlock16(s, sums, job.Count - 32, rule, job.Out + job.Count - 32);
        return;
    }
    for (i = 0; i + 32 <= job.Count; i += 32) emitSums(rule, rowBlock(s, sums, i), job.Out + i);
    if (i < job.Count) emitSums(rule, rowBlock(s, sums, job.Count - 32), job.Out + job.Count - 32);
}

}  // namespace

void convolveSeparableNarrowAvx2(const SpatialRowJob &job) {
    auto *padded = static_cast<int16_t *>(job.Plan->Separable.Sums);
    columnsNarrow(job, padded);
    rowsNarrow(job, padded);
}

void separableColumnsNarrowAvx2(const SpatialRowJob &job, void *sums) {
    columnsNarrow(job, static_cast<int16_t *>(sums));
}

void separableRowsNarrowAvx2(const SpatialRowJob &job, const void *sums) {
    rowsNarrow(job, static_cast<const int16_t *>(sums));
}

}  // namespace qx
