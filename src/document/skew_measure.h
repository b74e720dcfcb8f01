// Skew measurement: an exhaustive search over 47 slopes (23 rows down to 23
// rows up in 128 columns) scoring how alike each pixel is to its partner
// along the slope. O(47 * Height * Width); one pass over the rows, holding
// 48 converted rows (packed 1-bit rows, or one luminance byte per pixel).
#pragma once

#include <array>
#include <cstdint>

#include "document/skew_angles.h"
#include "qxkrn.h"

namespace qx {

// Everything the search adds up: the score of each slope (index 0 is slope
// -23, partner rows as stored) and, over the same compared pixels of every
// centre row, the bright count (1 bit) or the luminance sum and square sum,
// which tell how large a score would be by chance.
struct SkewScores {
    std::array<uint64_t, kSkewSlopes> scores{};
    uint64_t compared = 0;   // centre rows x pairs per row
    uint64_t sum = 0;        // 1 bit: bright pixels; else sum of luminances
    uint64_t squareSum = 0;  // 1 bit: as sum; else sum of squared luminances
    bool bits = false;       // scores count bright pairs (else luminance products / 65025)
};

// The whole search, its scores and statistics stored in `out`; progress and
// status as for MeasureSkew.
int scoreSkewSlopes(BitmapDescriptor *bitmap, SkewScores &out, int32_t fromPercent,
                    int32_t toPercent);

// Slope (-23..23, stored rows) of the highest score: strictly greater only,
// so ties go to the slope nearest -23 and a page without any score keeps 0.
int32_t bestSkewSlope(const SkewScores &scores);

// Stores the angle of the best slope (hundredths of a degree, positive for
// lines rising to the right as displayed) after all passes; reports progress
// fromPercent..toPercent. RC_SUCCESS, RC_BAD_BITMAP, RC_NO_MEMORY or the
// callback's refusal (then nothing is stored).
int MeasureSkew(BitmapDescriptor *bitmap, int32_t *angle, int32_t fromPercent,
                int32_t toPercent);

}  // namespace qx
