// The judgement of the 47 slope scores on its own: scores made from known
// correlation curves (a triangle peak at a fractional slope, a rival peak,
// a curve still rising at the end of the range) give back the peak's
// position, the confidence the rule defines and the verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "cleanup/skew_verdict.h"

namespace {

// Scores of a 1-bit page of brightness 0.9 whose slope s (index s + 23) has
// correlation r(s).
qx::SkewScores scoresOf(const std::function<double(double)> &r) {
    qx::SkewScores s;
    s.bits = true;
    s.compared = 100000000;
    const double n = static_cast<double>(s.compared), p = 0.9;
    s.sum = s.squareSum = static_cast<uint64_t>(p * n);
    for (int32_t k = 0; k < qx::kSkewSlopes; ++k)
        s.scores[k] = static_cast<uint64_t>(std::llround(n * (p * p + r(k - qx::kSkewMaxSlope) * (p - p * p))));
    return s;
}

std::function<double(double)> triangle(double at, double height, double fall) {
    return [=](double s) { return std::max(0.02, height - fall * std::abs(s - at)); };
}

TEST(SkewJudgement, TrianglePeaksAreFoundBetweenSlopes) {
    for (const double at : {-21.6, -7.25, -0.4, 0.0, 0.31, 3.45, 12.8, 22.57}) {
        const auto r = triangle(at, 0.3, 0.04);
        const qx::SkewJudgement j = qx::judgeSkew(scoresOf(r));
        EXPECT_NEAR(j.fineSlope, at, 0.01) << at;
        const int32_t best = static_cast<int32_t>(std::lround(at));
        EXPECT_EQ(j.slope, best) << at;
        // 1000 (r(best) - mean of r 4 slopes away), the end slope standing in
        // past the range: 160 - 40 |best - at| inside.
        const double side = (r(std::max(best - 4, -23)) + r(std::min(best + 4, 23))) / 2;
        EXPECT_NEAR(j.confidence, 1000 * (r(best) - side), 1) << at;
        EXPECT_EQ(j.verdict, ZO_SKEW_SKEWED);
        EXPECT_FALSE(j.beyondRange);
    }
}

TEST(SkewJudgement, ARivalPeakLowersTheConfidence) {
    const auto r = [](double s) { return std::max(triangle(-5, 0.3, 0.04)(s), triangle(12, 0.28, 0.04)(s)); };
    const qx::SkewJudgement j = qx::judgeSkew(scoresOf(r));
    EXPECT_EQ(j.slope, -5);
    EXPECT_NEAR(j.confidence, 20, 1) << "0.30 against a rival of 0.28";
    EXPECT_EQ(j.verdict, ZO_SKEW_NOT_TEXT);
}

TEST(SkewJudgement, ACurveStillRisingAtTheEndIsBeyondTheRange) {
    const qx::SkewJudgement rising = qx::judgeSkew(scoresOf(triangle(26, 0.3, 0.04)));
    EXPECT_EQ(rising.slope, 23);
    EXPECT_TRUE(rising.beyondRange);
    EXPECT_EQ(rising.verdict, ZO_SKEW_NOT_TEXT);
    const qx::SkewJudgement inside = qx::judgeSkew(scoresOf(triangle(-22.7, 0.3, 0.04)));
    EXPECT_EQ(inside.slope, -23);
    EXPECT_NEAR(inside.fineSlope, -22.7, 0.01);
    EXPECT_FALSE(inside.beyondRange) << "0.3 of a slope inside";
    EXPECT_EQ(inside.verdict, ZO_SKEW_SKEWED);
}

TEST(SkewJudgement, FlatOrEmptyScoresAreNotText) {
    const qx::SkewJudgement flat = qx::judgeSkew(scoresOf([](double) { return 0.1; }));
    EXPECT_EQ(flat.confidence, 0);
    EXPECT_EQ(flat.verdict, ZO_SKEW_NOT_TEXT);
    const qx::SkewJudgement none = qx::judgeSkew(qx::SkewScores{});
    EXPECT_EQ(none.verdict, ZO_SKEW_NOT_TEXT);
    EXPECT_EQ(none.slope, 0);
}

TEST(SkewJudgement, AnglesOfFineSlopesFollowTheRowOrder) {
    EXPECT_EQ(qx::skewAngleForFineSlope(2.5, ZO_ROWS_BOTTOM_UP), 112);  // atan(2.5 / 128) = 1.119 degrees
    EXPECT_EQ(qx::skewAngleForFineSlope(2.5, 0), -112);
    for (int32_t slope = -23; slope <= 23; ++slope)
        EXPECT_EQ(qx::skewAngleForFineSlope(slope, 0), qx::skewAngleForSlope(slope, 0)) << slope;
}

}  // namespace
