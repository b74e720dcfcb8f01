// Pairs of taps by vpmaddwd: bytes of two sources interleaved and widened to
// 16 bits, multiplied by the pair's two weights and summed into 32-bit lanes,
// 32 samples per block; the last block overlaps the one before it.
#include "neighbourhood/spatial_pairs_avx2.h"

#include <immintrin.h>

#include <cstring>

#include "neighbourhood/spatial_output_avx2.h"
#include "qx_isa.h"

namespace qx {
namespace {

using Block = SumBlock;

// Each 32-bit lane gets a x w0 + b x w1: bytes 10 and 20 under weights 3 and -1 give 30 - 20 = 10.
QX_TARGET_AVX2 inline __m256i pairTerm(__m128i interleaved, __m256i weights) {
    return _mm256_madd_epi16(_mm256_cvtepu8_epi16(interleaved), weights);
}

// Reads 32 bytes from position i of both sources of a pair, the spare entry included when the tap
// count is odd.
QX_TARGET_AVX2 inline Block sumBlock(const uint8_t *const *sources, const int32_t *pairWeights,
                                     uint32_t pairs, size_t i) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (uint32_t p = 0; p < pairs; ++p) {
        const uint8_t *a = sources[2 * p] + i;
        const uint8_t *b = sources[2 * p + 1] + i;
        const __m256i w = _mm256_set1_epi32(pairWeights[p]);
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16));
        // Unpacking 128-bit registers keeps the sample order, so s0 to s3 hold samples 0-7, 8-15,
        // 16-23 and 24-31 with no permutation.
        s0 = _mm256_add_epi32(s0, pairTerm(_mm_unpacklo_epi8(a0, b0), w));
        s1 = _mm256_add_epi32(s1, pairTerm(_mm_unpackhi_epi8(a0, b0), w));
        s2 = _mm256_add_epi32(s2, pairTerm(_mm_unpacklo_epi8(a1, b1), w));
        s3 = _mm256_add_epi32(s3, pairTerm(_mm_unpackhi_epi8(a1, b1), w));
    }
    return Block{{s0, s1, s2, s3}};
}

// The same 32 sums from byte pairs (vpmaddubsw) summed in 16 bits within a
// group, then widened into the 32-bit sums.
QX_TARGET_AVX2 inline Block sumBlockBytes(const SpatialPlan &plan, size_t i) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    const uint8_t *const *sources = plan.TapSources;
    uint32_t p = 0;
    // p runs on across the groups; GroupEnd[g] is the index after the group's last pair. The plan
    // closes a group before its bound passes INT16_MAX, so the 16-bit sums need widening only once
    // per group.
    for (uint32_t g = 0; g < plan.GroupCount; ++g) {
        __m256i low = _mm256_setzero_si256(), high = low;  // samples 0-7 16-23 | 8-15 24-31
        for (const uint32_t end = plan.GroupEnd[g]; p < end; ++p) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sources[2 * p] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sources[2 * p + 1] + i));
            const __m256i w = _mm256_set1_epi16(plan.BytePairWeights[p]);
            low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w));
            high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w));
        }
        // The 256-bit unpack works within each 128-bit half, so low holds samples 0-7 and 16-23.
        // Taking the halves in this sequence restores the order storeSumBytes expects.
        s0 = _mm256_add_epi32(s0, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(low)));
        s1 = _mm256_add_epi32(s1, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(high)));
        s2 = _mm256_add_epi32(s2, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(low, 1)));
        s3 = _mm256_add_epi32(s3, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(high, 1)));
    }
    return Block{{s0, s1, s2, s3}};
}

// Samples i .. i + 31 of the output row.
QX_TARGET_AVX2 inline void emitBlock(const SpatialRowJob &job, size_t i) {
    const SpatialPlan &plan = *job.Plan;
    const Block s = plan.WeightsFit8 ? sumBlockBytes(plan, i)
                                     : sumBlock(plan.TapSources, plan.PairWeights, plan.pairs(), i);
    emitSums(plan.Rule, s, job.Out + i);
}

QX_TARGET_AVX2 void convolvePairs(const SpatialRowJob &job) {
    size_t i = 0;
    for (; i + 32 <= job.Count; i += 32) emitBlock(job, i);
    // The tail is done as a full block ending at the last sample. For 70 samples the blocks start
    // at 0, 32 and 38; bytes 38-63 are written twice with equal values, provided Out overlaps no
    // source. A Count below 32 would wrap the subtraction.
    if (i < job.Count) emitBlock(job, job.Count - 32);
}

}  // namespace

// emitSums has no branch for Constant or WideDivide, a block needs 32 samples, and pairsRow copies
// the last tap, hence at least one tap. Plans of 16-bit width qualify too, with their sums held in
// 32-bit lanes.
bool pairKernelFits(const SpatialPlan &plan, size_t count) {
    const bool narrow = plan.Width == SumWidth::Bits16 || plan.Width == SumWidth::Bits32;
    return narrow && plan.WeightsFit16 && plan.TapCount > 0 && count >= 32 &&
           plan.Rule.Kind != OutputKind::WideDivide && plan.Rule.Kind != OutputKind::Constant;
}

void convolvePairsAvx2(const SpatialRowJob &job) { convolvePairs(job); }

}  // namespace qx
