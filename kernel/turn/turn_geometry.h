// Geometry of the rotation: where in the source each output pixel lies.
// Positions are fixed-point, 2^-31 pixel, pixel centres at whole values; a
// row's positions are exact multiples of one step, so no error builds up. O(1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxk {

inline constexpr int kTurnShift = 31;
inline constexpr int64_t kTurnOne = int64_t{1} << kTurnShift;  // one pixel
inline constexpr int64_t kTurnHalf = kTurnOne / 2;

// Source image of a rotation: rows top first as displayed, `stride` bytes
// each, readable 8 bytes past the last row.
struct TurnSource {
    const uint8_t *pixels;
    size_t stride;
    int32_t width;
    int32_t height;
    const uint8_t *row(int64_t y) const { return pixels + static_cast<size_t>(y) * stride; }
};

// Output pixel x of a row reads the source at (u + x * du, v + x * dv).
struct TurnLine {
    int64_t u, v, du, dv;
};

// Narrows [first, end) to the x for which lo <= a + b * x < hi (a linear
// position along a row), exactly; the result may be empty (first >= end).
void narrowSpan(int64_t a, int64_t b, int64_t lo, int64_t hi, int32_t &first, int32_t &end);

class TurnGeometry {
public:
    // angle in hundredths of a degree, 1..35999: lines rising by it as
    // displayed come out horizontal; the centre of the bitmap stays.
    TurnGeometry(int32_t angle, int32_t width, int32_t height);
    TurnLine line(int32_t y) const;

private:
    int64_t cs_, sn_;  // cos and sin of the angle, scaled by 2^30
    int32_t width_, height_;
};

}  // namespace qxk
