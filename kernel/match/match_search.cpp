// Building a colour match and its nearest-entry search: blocks of 8
// candidates sorted by R + G + B, searched outward from the query's sum.
// O(candidates) at worst, a few blocks as a rule; 16-bit multiply-adds.
#include <algorithm>
#include <climits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "qx_isa.h"
#include "match_state.h"

namespace qxk {
namespace {

// Padding sits far outside the colour cube: never nearest, and its keys
// still fit 31 bits (3 * 1000^2 << 8 < 2^31).
constexpr int16_t kFarAway = 1000;

// A candidate whose sum differs from the query's by D lies at least D² / 3
// away (the distance along the gray axis), so a direction of the search ends
// once D² exceeds 3 x the best distance; candidates at exactly that bound
// could still tie, so they are searched. Keys (distance << 8 | index) make
// the minimum the lowest index among the nearest.
//
// Where a search starts and where each direction ends. Every build runs
//   for (k = start; !endsUp(k, best); ++k) best = min(best, key of block k)
//   for (k = start - 1; !endsDown(k, best); --k) the same
// with best starting at INT32_MAX.
struct Walk {
    QX_ALWAYS_INLINE Walk(const MatchState &state, int r, int g, int b)
        : s(state), sum(r + g + b), start(state.startBlock[r + g + b]) {}
    QX_ALWAYS_INLINE bool endsUp(int k, int32_t best) const {
        return k >= s.blocks || beyond(s.blockLow[k] - sum, best);
    }
    QX_ALWAYS_INLINE bool endsDown(int k, int32_t best) const {
        return k < 0 || beyond(sum - s.blockHigh[k], best);
    }
    // Candidates whose sums lie gap past the query's are all farther than
    // the best key's distance (so they can neither win nor tie).
    static QX_ALWAYS_INLINE bool beyond(int32_t gap, int32_t best) {
        return gap > 0 && int64_t{gap} * gap > 3 * int64_t{best >> 8};
    }

    const MatchState &s;
    int sum;
    int start;
};

int32_t blockKeyScalar(const MatchState &s, int r, int g, int b, int k) {
    int32_t best = INT32_MAX;
    for (int p = MatchState::kBlock * k; p < MatchState::kBlock * (k + 1); ++p) {
        const int32_t dr = s.redGreen[2 * p] - r;
        const int32_t dg = s.redGreen[2 * p + 1] - g;
        const int32_t db = s.blueZero[2 * p] - b;
        best = std::min(best, ((dr * dr + dg * dg + db * db) << 8) | s.index[p]);
    }
    return best;
}

unsigned searchScalar(const MatchState &s, int r, int g, int b) {
    const Walk walk(s, r, g, b);
    int32_t best = INT32_MAX;
    for (int k = walk.start; !walk.endsUp(k, best); ++k) {
        best = std::min(best, blockKeyScalar(s, r, g, b, k));
    }
    for (int k = walk.start - 1; !walk.endsDown(k, best); --k) {
        best = std::min(best, blockKeyScalar(s, r, g, b, k));
    }
    return static_cast<unsigned>(best) & 255;
}

#if defined(__SSE2__)

QX_ALWAYS_INLINE int32_t lowestLane(__m128i v) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), v);
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

QX_ALWAYS_INLINE __m128i load128(const void *p) {
    return _mm_load_si128(static_cast<const __m128i *>(p));
}

QX_TARGET_AVX2 QX_ALWAYS_INLINE __m256i load256(const void *p) {
    return _mm256_load_si256(static_cast<const __m256i *>(p));
}

// Keys of the 4 candidates from position p.
QX_ALWAYS_INLINE __m128i keysSse2(const MatchState &s, __m128i redGreen, __m128i blueZero, int p) {
    const __m128i d1 = _mm_sub_epi16(load128(s.redGreen + 2 * p), redGreen);
    const __m128i d2 = _mm_sub_epi16(load128(s.blueZero + 2 * p), blueZero);
    const __m128i distance = _mm_add_epi32(_mm_madd_epi16(d1, d1), _mm_madd_epi16(d2, d2));
    return _mm_or_si128(_mm_slli_epi32(distance, 8), load128(s.index + p));
}

QX_ALWAYS_INLINE int32_t blockKeySse2(const MatchState &s, __m128i redGreen, __m128i blueZero,
                                      int k) {
    const __m128i a = keysSse2(s, redGreen, blueZero, MatchState::kBlock * k);
    const __m128i c = keysSse2(s, redGreen, blueZero, MatchState::kBlock * k + 4);
    const __m128i less = _mm_cmplt_epi32(a, c);
    return lowestLane(_mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, c)));
}

unsigned searchSse2(const MatchState &s, int r, int g, int b) {
    const __m128i redGreen = _mm_set1_epi32((g << 16) | r);
    const __m128i blueZero = _mm_set1_epi32(b);
    const Walk walk(s, r, g, b);
    int32_t best = INT32_MAX;
    for (int k = walk.start; !walk.endsUp(k, best); ++k) {
        best = std::min(best, blockKeySse2(s, redGreen, blueZero, k));
    }
    for (int k = walk.start - 1; !walk.endsDown(k, best); --k) {
        best = std::min(best, blockKeySse2(s, redGreen, blueZero, k));
    }
    return static_cast<unsigned>(best) & 255;
}

QX_TARGET_AVX2 QX_ALWAYS_INLINE int32_t blockKeyAvx2(const MatchState &s, __m256i redGreen,
                                                     __m256i blueZero, int k) {
    const int p = MatchState::kBlock * k;
    const __m256i d1 = _mm256_sub_epi16(load256(s.redGreen + 2 * p), redGreen);
    const __m256i d2 = _mm256_sub_epi16(load256(s.blueZero + 2 * p), blueZero);
    const __m256i distance = _mm256_add_epi32(_mm256_madd_epi16(d1, d1), _mm256_madd_epi16(d2, d2));
    const __m256i key = _mm256_or_si256(_mm256_slli_epi32(distance, 8), load256(s.index + p));
    return lowestLane(_mm_min_epi32(_mm256_castsi256_si128(key), _mm256_extracti128_si256(key, 1)));
}

QX_TARGET_AVX2 unsigned searchAvx2(const MatchState &s, int r, int g, int b) {
    const __m256i redGreen = _mm256_set1_epi32((g << 16) | r);
    const __m256i blueZero = _mm256_set1_epi32(b);
    const Walk walk(s, r, g, b);
    int32_t best = INT32_MAX;
    for (int k = walk.start; !walk.endsUp(k, best); ++k) {
        best = std::min(best, blockKeyAvx2(s, redGreen, blueZero, k));
    }
    for (int k = walk.start - 1; !walk.endsDown(k, best); --k) {
        best = std::min(best, blockKeyAvx2(s, redGreen, blueZero, k));
    }
    return static_cast<unsigned>(best) & 255;
}

#endif

}  // namespace

MatchState::MatchState(const uint8_t *entries, unsigned count, int depth, bool gray)
    : bits(depth), grayWork(gray) {
    candidates = std::min(count, 1u << depth);
    blocks = static_cast<int>((candidates + kBlock - 1) / kBlock);

    // Sorting (sum << 8 | index) keys orders by sum, then by index.
    int32_t order[256];
    for (unsigned i = 0; i < candidates; ++i) {
        const int sum = entries[4 * i] + entries[4 * i + 1] + entries[4 * i + 2];
        order[i] = static_cast<int32_t>((static_cast<unsigned>(sum) << 8) | i);
    }
    std::sort(order, order + candidates);
    for (unsigned p = 0; p < 256; ++p) {
        const bool real = p < candidates;
        const unsigned i = real ? static_cast<unsigned>(order[p] & 255) : 255;
        redGreen[2 * p] = real ? entries[4 * i + 2] : kFarAway;
        redGreen[2 * p + 1] = real ? entries[4 * i + 1] : kFarAway;
        blueZero[2 * p] = real ? entries[4 * i] : kFarAway;
        blueZero[2 * p + 1] = 0;
        index[p] = static_cast<int32_t>(i);
    }
    for (int k = 0; k < blocks; ++k) {  // real candidates only: padding never wins
        const int first = kBlock * k;
        const int last = std::min(first + kBlock, static_cast<int>(candidates)) - 1;
        blockLow[k] = order[first] >> 8;
        blockHigh[k] = order[last] >> 8;
    }
    for (int sum = 0, k = 0; sum < 766; ++sum) {
        while (k < blocks && blockHigh[k] < sum) ++k;
        startBlock[sum] = static_cast<uint8_t>(k);
    }

    if (grayWork) {
        for (int v = 0; v < 256; ++v) grayIndex[v] = static_cast<uint8_t>(nearest(v, v, v));
    } else {
        const uint32_t black = nearest(0, 0, 0);
        for (std::atomic<uint32_t> &slot : cache) slot.store(black, std::memory_order_relaxed);
    }
}

unsigned MatchState::nearest(int r, int g, int b) const {
#if defined(__SSE2__)
    if (qx::isaUses(qx::Isa::Avx2)) return searchAvx2(*this, r, g, b);
    if (qx::isaUses(qx::Isa::Sse2)) return searchSse2(*this, r, g, b);
#endif
    return searchScalar(*this, r, g, b);
}

}  // namespace qxk
