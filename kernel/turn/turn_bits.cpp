// 1-bit rotation by runs: along an output row the nearest source pixel moves
// one column per pixel on one source row for long stretches, so each stretch
// is a bit copy of up to 56 bits per step. The covered span is found once per
// row; the source row steps by a known gap or one more (one test, no
// division), the rare column steps by one division each. O(Width / 56 +
// steps) per row; the hot loop is the stretch copy.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qx_isa.h"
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

// Appends bits to an output row of `bytes` bytes, most significant bit first.
// Whole bytes leave the accumulator after every put; the eight bytes from the
// current one are stored each time (fewer at the row end), so no branch
// waits for a full word.
class BitWriter {
public:
    BitWriter(uint8_t *out, size_t bytes) : out_(out), end_(out + bytes) {}
    // n (0..57) bits held in the top of `bits`, the rest zero.
    QX_ALWAYS_INLINE void put(uint64_t bits, int n) {
        acc_ |= bits >> held_;
        held_ += n;
        const uint64_t word = __builtin_bswap64(acc_);
        if (end_ - out_ >= 8) std::memcpy(out_, &word, sizeof word);
        else std::memcpy(out_, &word, static_cast<size_t>(end_ - out_));
        const int whole = held_ >> 3;
        out_ += whole;
        acc_ = (acc_ << (4 * whole)) << (4 * whole);
        held_ &= 7;
    }
    QX_ALWAYS_INLINE void fill(int64_t n, bool one) {
        for (; n > 0; n -= 56) {
            const int k = static_cast<int>(std::min<int64_t>(n, 56));
            put(one ? topBits(k) : 0, k);
        }
    }
    QX_ALWAYS_INLINE void copy(const uint8_t *row, int64_t bit, int64_t n) {
        for (; n > 56; n -= 56, bit += 56) put(window(row, bit) & topBits(56), 56);
        put(window(row, bit) & topBits(static_cast<int>(n)), static_cast<int>(n));
    }

private:
    uint8_t *out_;
    uint8_t *const end_;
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
    BitWriter writer(out, static_cast<size_t>((w + 7) / 8));
    writer.fill(first, fillOne);
    int64_t x = first;
    // Source row iy and column x + shift at x.
    const int64_t iy = (v0 + x * dv) >> kTurnShift;
    int64_t shift = ((u0 + x * du) >> kTurnShift) - x;
    int64_t columnStep = kNowhere;
    if (lag > 0) columnStep = (u0 - (shift << kTurnShift)) / lag + 1;
    // Row steps: at rowStep the row moves by one; `ahead` >= 0 says how far
    // past the row border v is there (dv > 0), or how far before the border
    // below it less one (dv < 0). The next step lies gap or gap + 1 pixels
    // on: gap, and `ahead` is below 0 exactly when it lies one further.
    const int64_t speed = dv > 0 ? dv : -dv;
    const int64_t gap = speed == 0 ? 0 : kTurnOne / speed;
    const int64_t gained = gap * speed - kTurnOne;  // change of `ahead` over gap pixels
    const ptrdiff_t rowStride = dv > 0 ? static_cast<ptrdiff_t>(source.stride)
                                       : -static_cast<ptrdiff_t>(source.stride);
    int64_t rowStep = kNowhere, ahead = 0;
    if (dv > 0) {
        rowStep = (((iy + 1) << kTurnShift) - v0 + dv - 1) / dv;
        ahead = v0 + rowStep * dv - ((iy + 1) << kTurnShift);
    } else if (dv < 0) {
        rowStep = (v0 - (iy << kTurnShift)) / speed + 1;
        ahead = (iy << kTurnShift) - 1 - (v0 + rowStep * dv);
    }
    const uint8_t *row = source.row(iy);
    while (x < last) {
        const int64_t stop = std::min<int64_t>({rowStep, columnStep, last});
        writer.copy(row, x + shift, stop - x);
        x = stop;
        if (x == rowStep) {
            row += rowStride;
            ahead += gained;
            rowStep += gap;
            const bool further = ahead < 0;
            rowStep += further;
            ahead += further ? speed : 0;
        }
        if (x == columnStep) {
            --shift;
            columnStep = (u0 - (shift << kTurnShift)) / lag + 1;
        }
    }
    writer.fill(w - last, fillOne);
}

}  // namespace qxk
