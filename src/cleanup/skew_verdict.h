// What the 47 slope scores of the skew search say about a page: how strongly
// the best slope stands out (the confidence), whether the page looks like
// lines of text at all (the verdict), and a finer slope from the scores
// around the best one. O(47); no pixels are read here.
//
// Correlation of slope s: r(s) = (E[ab] - m^2) / (E[a^2] - m^2) over the
// compared pixel pairs (a, b), brightness 0..1, m the mean brightness; 1 for
// pairs always alike, 0 for pairs alike by chance only. Confidence =
// 1000 x min(r(best) - (r(best - 4) + r(best + 4)) / 2, r(best) - r(rival)),
// the rival being the highest local maximum 4 or more slopes away (the
// steepest slope searched stands in for a missing side). Below
// kTextConfidence the page has no clear lines of text.
#pragma once

#include <cstdint>

#include "document/skew_measure.h"
#include "qxclean.h"

namespace qx {

struct SkewJudgement {
    int32_t slope = 0;          // best of the 47 slopes, stored rows (as bestSkewSlope)
    double fineSlope = 0;       // refined slope, stored rows per 128 columns
    double peak = 0;            // correlation of the best slope, -1..1
    double ink = 0;             // share of dark pixels (1 - mean brightness)
    double drop = 0;            // peak minus the mean of the slopes 4 away on each side
    double rival = 0;           // highest other local maximum, 4 or more slopes away
    bool beyondRange = false;   // best at the steepest slope, its peak not inside
    int32_t confidence = 0;     // 0..1000
    int32_t verdict = 0;        // ZO_SKEW_LEVEL, ZO_SKEW_SKEWED or ZO_SKEW_NOT_TEXT
};

// Correlations and verdict from the scores; the fine slope from the best
// slope and its two neighbours.
// Tuned on generated 300 dpi pages (62..165 from -10 to +10 degrees, with
// specks), real scans (81..98 for fax, form and magazine pages; 40 and 41 for
// a page with a halftone photo and an old title page), photos (6, 7), blank
// and speckled pages and noise (0..3). Pages whose text lines lie closer than
// the slope range can tell apart (a rival peak one line pitch away) give
// 4..28, and are left alone.
inline constexpr int32_t kTextConfidence = ZO_SKEW_TEXT_CONFIDENCE;
// At the steepest slope (about 10.19 degrees) the fitted peak must lie this
// many slopes inside the range (10 degrees is 0.43 inside), or the page's
// lines may be steeper than the search reaches and it is left alone.
inline constexpr double kInsideRange = 0.25;

SkewJudgement judgeSkew(const SkewScores &scores);

// Hundredths of a degree of a slope in rows per 128 columns, with the sign
// convention of skewAngleForSlope.
int32_t skewAngleForFineSlope(double slope, int32_t rowDirection);

}  // namespace qx
