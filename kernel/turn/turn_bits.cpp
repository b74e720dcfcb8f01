// 1-bit rotation by runs: along an output row the nearest source pixel moves
// one column per pixel on one source row for long stretches, so each stretch
// is a bit copy of up to 56 bits per step. The covered span is found once per
// row; one division finds where the row or the column next steps. O(Width / 56
// + steps) per row; the hot loop is the stretch copy.
#include <algorithm>
#include <cstdint>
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

// Along a row the source row steps every 1/|dv| pixels and the column falls
// one behind every 1/lag pixels; kNowhere when it never does.
constexpr int64_t kNowhere = INT64_MAX;

void turnRowBits(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill) {
    if (line.du <= 0) return turnRowNearestPacked(source, line, out, 1, fill);
    const bool fillOne = (fill & 1) != 0;
    const int64_t w = source.width;
    const int64_t u0 = line.u + kTurnHalf, v0 = line.v + kTurnHalf, du = line.du, dv = line.dv;
    const int64_t lag = kTurnOne - du;  // how fast the column falls behind x
    // Pixels [first, end) lie on the source; the rest take the fill.
    int32_t first = 0, last = source.width;
    narrowSpan(u0, du, 0, static_cast<int64_t>(source.width) << kTurnShift, first, last);
    narrowSpan(v0, dv, 0, static_cast<int64_t>(source.height) << kTurnShift, first, last);
    if (first >= last) first = last = source.width;
    BitWriter writer(out);
    writer.fill(first, fillOne);
    int64_t x = first;
    // Source row iy and column x + shift at x.
    int64_t iy = (v0 + x * dv) >> kTurnShift;
    int64_t shift = ((u0 + x * du) >> kTurnShift) - x;
    auto nextRow = [&] {
        if (dv > 0) return (((iy + 1) << kTurnShift) - v0 + dv - 1) / dv;
        if (dv < 0) return (v0 - (iy << kTurnShift)) / -dv + 1;
        return kNowhere;
    };
    auto nextColumn = [&] { return lag > 0 ? (u0 - (shift << kTurnShift)) / lag + 1 : kNowhere; };
    int64_t rowStep = nextRow(), columnStep = nextColumn();
    const int64_t step = dv > 0 ? 1 : -1;
    while (x < last) {
        const int64_t stop = std::min<int64_t>({rowStep, columnStep, last});
        writer.copy(source.row(iy), x + shift, stop - x);
        x = stop;
        if (x == rowStep) {
            iy += step;
            rowStep = nextRow();
        }
        if (x == columnStep) {
            --shift;
            columnStep = nextColumn();
        }
    }
    writer.fill(w - last, fillOne);
    writer.finish();
}

}  // namespace qxk
