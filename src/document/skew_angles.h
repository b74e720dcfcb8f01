// Skew search geometry and the slope-to-angle table: slope n rows in 128
// columns is A(n) = round(100 * atan(n / 128)) hundredths of a degree. O(1).
// The sign follows the display: positive for lines rising to the right.
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

inline constexpr int32_t kSkewMaxSlope = 23;   // slopes -23..+23 rows
inline constexpr int32_t kSkewSlopes = 47;     // passes of the search
inline constexpr int32_t kSkewReach = 128;     // columns between pair pixels
inline constexpr int32_t kSkewRingSlots = 48;  // rows held: partners of two centre rows

inline constexpr int32_t kSkewAngles[kSkewMaxSlope + 1] = {
    0,   45,  90,  134, 179, 224, 268, 313, 358, 402, 447, 491,
    536, 580, 624, 668, 713, 757, 800, 844, 888, 932, 975, 1019};

// Angle of the best slope (partner in stored row l + slope). Stored row l + i
// lies i rows lower as displayed in a top-down bitmap and i rows higher in a
// bottom-up one, so only top-down bitmaps flip the sign of the table angle.
inline int32_t skewAngleForSlope(int32_t slope, int32_t rowDirection) {
    const int32_t angle = slope >= 0 ? kSkewAngles[slope] : -kSkewAngles[-slope];
    return rowDirection == ZO_ROWS_BOTTOM_UP ? angle : -angle;
}

}  // namespace qx
