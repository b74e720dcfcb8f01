// 1-bit rotation by runs: along an output row the nearest source pixel moves
// one column per pixel on one source row for long stretches, so each stretch
// is a bit copy of up to 56 bits per step; two divisions find each stretch.
#include <algorithm>
#include <cstring>

#include "turn_rows.h"

namespace qxk {
namespace {

inline uint64_t topBits(int n) { return n >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> n); }

// 64 source bits from bit `bit` on, first bit in the top position.
inline uint64_t window(const uint8_t *row, int64_t bit) {
    uint64_t v;
    std::memcpy(&v, row + (bit >> 3), sizeof v);
    return __builtin_bswap64(v) << (bit & 7);
}

// Appends bits to an output row, most significant bit first.
class BitWriter {
public:
    explicit BitWriter(uint8_t *out) : out_(out) {}
    // n (1..64) bits held in the top of `bits`, the rest zero.
    void put(uint64_t bits, int n) {
        acc_ |= bits >> held_;
        if (held_ + n < 64) {
            held_ += n;
            return;
        }
        const uint64_t word = __builtin_bswap64(acc_);
        std::memcpy(out_, &word, sizeof word);
        out_ += 8;
        acc_ = held_ == 0 ? 0 : bits << (64 - held_);
        held_ = held_ + n - 64;
    }
    void fill(int64_t n, bool one) {
        for (; n > 0; n -= 64) put(one ? topBits(static_cast<int>(std::min<int64_t>(n, 64))) : 0,
                                   static_cast<int>(std::min<int64_t>(n, 64)));
    }
    void copy(const uint8_t *row, int64_t bit, int64_t n) {
        for (; n > 0; n -= 56, bit += 56) {
            const int k = static_cast<int>(std::min<int64_t>(n, 56));
            put(window(row, bit) & topBits(k), k);
        }
    }
    void finish() {
        for (int k = 0; k < held_; k += 8) *out_++ = static_cast<uint8_t>(acc_ >> (56 - k));
    }

private:
    uint8_t *out_;
    uint64_t acc_ = 0;
    int held_ = 0;
};

}  // namespace

void turnRowBits(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill) {
    if (line.du <= 0) return turnRowNearestPacked(source, line, out, 1, fill);
    const bool fillOne = (fill & 1) != 0;
    const int64_t w = source.width, h = source.height;
    const int64_t lag = kTurnOne - line.du;  // how fast the column falls behind x
    int64_t u = line.u + kTurnHalf, v = line.v + kTurnHalf;
    BitWriter writer(out);
    for (int64_t x = 0; x < w;) {
        const int64_t ix = u >> kTurnShift, iy = v >> kTurnShift;
        const int64_t ru = u & (kTurnOne - 1), rv = v & (kTurnOne - 1);
        // Longest stretch on which the column advances by one and the row stays.
        int64_t n = w - x;
        if (lag > 0) n = std::min(n, ru / lag + 1);
        if (line.dv > 0) n = std::min(n, (kTurnOne - rv + line.dv - 1) / line.dv);
        if (line.dv < 0) n = std::min(n, rv / -line.dv + 1);
        if (iy < 0 || iy >= h) {
            writer.fill(n, fillOne);
        } else {
            const int64_t first = std::max<int64_t>(ix, 0), end = std::min(ix + n, w);
            writer.fill(std::clamp<int64_t>(-ix, 0, n), fillOne);
            if (end > first) writer.copy(source.row(iy), first, end - first);
            writer.fill(std::clamp<int64_t>(ix + n - std::max(ix, w), 0, n), fillOne);
        }
        u += n * line.du;
        v += n * line.dv;
        x += n;
    }
    writer.finish();
}

}  // namespace qxk
