// Skew verdict and fine slope from the search's scores: each slope's score
// becomes a correlation (how much more alike the pixel pairs are than chance
// makes them); the confidence is how far the best slope's correlation stands
// above its surroundings and above any rival peak, and the fine slope fits a
// triangle through the best slope and its neighbours. O(47); no pixels.
#include "cleanup/skew_verdict.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "qxclean.h"

namespace qx {

namespace {

constexpr int32_t kReach = 4;  // slopes between the peak and where its sides are judged

// Position (0..46) of the peak of a triangle through the best slope: with
// both neighbours, the offset that makes the two sides equally steep; at the
// first or last slope, the inner side's steepness from the two slopes inside.
double fitPeak(const double *r, int32_t best) {
    if (best > 0 && best < kSkewSlopes - 1) {
        const double a = r[best - 1], c = r[best], b = r[best + 1];
        const double low = std::min(a, b);
        return c > low ? best + 0.5 * (b - a) / (c - low) : best;
    }
    const int32_t in = best == 0 ? 1 : best - 1, far = best == 0 ? 2 : best - 2;
    const double steep = r[in] - r[far];
    if (steep <= 0) return best;
    const double offset = std::clamp(0.5 - (r[best] - r[in]) / (2 * steep), 0.0, 0.5);
    return best == 0 ? offset : best - offset;
}

}  // namespace

SkewJudgement judgeSkew(const SkewScores &s) {
    SkewJudgement j;
    j.slope = bestSkewSlope(s);
    j.fineSlope = j.slope;
    if (s.compared == 0) {
        j.verdict = ZO_SKEW_NOT_TEXT;
        return j;
    }
    const double n = static_cast<double>(s.compared);
    const double unit = s.bits ? 1.0 : 255.0;
    const double mean = static_cast<double>(s.sum) / (unit * n);
    const double second = static_cast<double>(s.squareSum) / (unit * unit * n);
    const double spread = second - mean * mean;
    j.ink = 1.0 - mean;
    double r[kSkewSlopes];
    for (int32_t k = 0; k < kSkewSlopes; ++k)
        r[k] = spread > 0 ? (static_cast<double>(s.scores[k]) / n - mean * mean) / spread : 0.0;
    const int32_t best = j.slope + kSkewMaxSlope;
    j.peak = r[best];
    j.fineSlope = fitPeak(r, best) - kSkewMaxSlope;
    {
        const int32_t lo = std::max(best - kReach, 0), hi = std::min(best + kReach, kSkewSlopes - 1);
        j.drop = j.peak - 0.5 * (r[lo] + r[hi]);
        j.rival = -1;
        for (int32_t k = 0; k < kSkewSlopes; ++k) {
            if (std::abs(k - best) < kReach) continue;
            const bool left = k == 0 || r[k] >= r[k - 1], right = k == kSkewSlopes - 1 || r[k] >= r[k + 1];
            if (left && right) j.rival = std::max(j.rival, r[k]);
        }
    }
    const double clearance = std::min(j.drop, j.peak - j.rival);
    j.confidence = static_cast<int32_t>(std::clamp(std::lround(clearance * 1000.0), 0L, 1000L));
    // At the steepest slope the peak must lie inside the range by a quarter
    // slope: a correlation still rising there has its peak beyond it.
    const double inside = best == 0 ? j.fineSlope + kSkewMaxSlope : kSkewMaxSlope - j.fineSlope;
    j.beyondRange = (best == 0 || best == kSkewSlopes - 1) && inside < kInsideRange;
    j.verdict = j.confidence < kTextConfidence || j.beyondRange ? ZO_SKEW_NOT_TEXT : ZO_SKEW_SKEWED;
    return j;
}

int32_t skewAngleForFineSlope(double slope, int32_t rowDirection) {
    const double degrees = std::atan(slope / kSkewReach) * 180.0 / std::numbers::pi;
    const int32_t angle = static_cast<int32_t>(std::lround(degrees * 100.0));
    return rowDirection == ZO_ROWS_BOTTOM_UP ? angle : -angle;
}

}  // namespace qx
