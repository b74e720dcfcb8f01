// Rotation geometry: cos and sin rounded once to 30 fractional bits (exact
// at the quarter turns), and each output row's first source position from
// the centre-preserving inverse rotation. O(1) per row.
#include "turn_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qxk {

namespace {

using Wide = __int128;

Wide floorDiv(Wide a, Wide b) {  // b > 0
    const Wide q = a / b;
    return q * b > a ? q - 1 : q;
}

Wide ceilDiv(Wide a, Wide b) { return -floorDiv(-a, b); }

}  // namespace

void narrowSpan(int64_t a, int64_t b, int64_t lo, int64_t hi, int32_t &first, int32_t &end) {
    Wide from = first, to = end;
    if (b == 0) {
        if (a < lo || a >= hi) to = from;
    } else if (b > 0) {
        from = std::max<Wide>(from, ceilDiv(Wide{lo} - a, b));
        to = std::min<Wide>(to, ceilDiv(Wide{hi} - a, b));
    } else {
        from = std::max<Wide>(from, floorDiv(Wide{a} - hi, -Wide{b}) + 1);
        to = std::min<Wide>(to, floorDiv(Wide{a} - lo, -Wide{b}) + 1);
    }
    if (to < from) to = from;
    first = static_cast<int32_t>(from);
    end = static_cast<int32_t>(to);
}

TurnGeometry::TurnGeometry(int32_t angle, int32_t width, int32_t height)
    : width_(width), height_(height) {
    constexpr int64_t one = int64_t{1} << 30;
    switch (angle) {
    case 9000: cs_ = 0; sn_ = one; break;
    case 18000: cs_ = -one; sn_ = 0; break;
    case 27000: cs_ = 0; sn_ = -one; break;
    default: {
        const double theta = angle * (std::numbers::pi / 18000.0);
        cs_ = std::llround(std::cos(theta) * static_cast<double>(one));
        sn_ = std::llround(std::sin(theta) * static_cast<double>(one));
        break;
    }
    }
}

// With dx = x + 1/2 - W/2 and dy = y + 1/2 - H/2 from the centre, the source
// centre-based position is (W - 1) / 2 + cos dx + sin dy across and
// (H - 1) / 2 - sin dx + cos dy down; in 2^-31 units every term is an integer.
TurnLine TurnGeometry::line(int32_t y) const {
    const int64_t w = width_, h = height_;
    const int64_t dx0 = 1 - w, dy = 2 * int64_t{y} + 1 - h;  // doubled offsets of pixel (0, y)
    TurnLine line;
    line.u = (w - 1) * (kTurnOne / 2) + cs_ * dx0 + sn_ * dy;
    line.v = (h - 1) * (kTurnOne / 2) - sn_ * dx0 + cs_ * dy;
    line.du = 2 * cs_;
    line.dv = -2 * sn_;
    return line;
}

}  // namespace qxk
