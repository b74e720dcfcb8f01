// Building a colour match and its nearest-entry search: distances to 16
// candidates at a time folded into (distance << 8 | index) minima, which
// picks the lowest index on ties; stops after a block with distance 0.
// O(candidates) per search, vectorised by the compiler.
#include <algorithm>

#include "match_state.h"

namespace qxk {
namespace {

// Padding entries sit far outside the colour cube: never nearest, and their
// keys still fit 32 bits (3 * 1000^2 << 8 < 2^32).
constexpr int32_t kFarAway = 1000;

}  // namespace

MatchState::MatchState(const uint8_t *entries, unsigned count, int depth, bool gray)
    : bits(depth), grayWork(gray) {
    candidates = std::min(count, 1u << depth);
    searched = (candidates + kSearchBlock - 1) / kSearchBlock * kSearchBlock;
    for (unsigned i = 0; i < 256; ++i) {
        const bool real = i < candidates;
        blue[i] = real ? entries[4 * i] : kFarAway;
        green[i] = real ? entries[4 * i + 1] : kFarAway;
        red[i] = real ? entries[4 * i + 2] : kFarAway;
    }
    if (grayWork) {
        for (int v = 0; v < 256; ++v) grayIndex[v] = static_cast<uint8_t>(nearest(v, v, v));
    } else {
        std::fill(std::begin(cache), std::end(cache), nearest(0, 0, 0));
    }
}

unsigned MatchState::nearest(int r, int g, int b) const {
    uint32_t best = UINT32_MAX;
    for (unsigned base = 0; base < searched; base += kSearchBlock) {
        uint32_t blockBest = UINT32_MAX;
        for (unsigned k = 0; k < kSearchBlock; ++k) {
            const unsigned i = base + k;
            const int32_t dr = red[i] - r;
            const int32_t dg = green[i] - g;
            const int32_t db = blue[i] - b;
            const uint32_t key = (static_cast<uint32_t>(dr * dr + dg * dg + db * db) << 8) | i;
            blockBest = std::min(blockBest, key);
        }
        best = std::min(best, blockBest);
        if ((best >> 8) == 0) break;
    }
    return best & 255;
}

}  // namespace qxk
