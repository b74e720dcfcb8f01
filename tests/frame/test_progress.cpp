// Progress stepping: the percentages a range reports over a number of rows,
// refusals, and a range with no rows.
#include <gtest/gtest.h>

#include "frame/progress.h"
#include "qxtest.h"

namespace {

// The log is created before the stepper begins, so the report made by begin is the first entry.
// EXPECT is used because ASSERT cannot return from a function that has a result.
std::vector<int32_t> run(int32_t from, int32_t to, uint32_t rows) {
    qxtest::ProgressLog log;
    qx::ProgressStepper stepper;
    EXPECT_EQ(stepper.begin(from, to, rows), RC_SUCCESS);
    for (uint32_t i = 0; i < rows; ++i) EXPECT_EQ(stepper.step(), RC_SUCCESS);
    return log.calls();
}

// Unlike std::iota this includes `to`, so 0 to 100 gives 101 values.
std::vector<int32_t> iota(int32_t from, int32_t to, int32_t by = 1) {
    std::vector<int32_t> v;
    for (int32_t p = from; p <= to; p += by) v.push_back(p);
    return v;
}

TEST(ProgressStepping, OneCallPerRowOverAHundredRows) { EXPECT_EQ(run(0, 100, 100), iota(0, 100)); }

// A row whose whole percentage has not moved makes no call: rows 1 and 2 are still at 0, and row 3
// reaches 3 * 100 / 300 = 1.
TEST(ProgressStepping, ThreeHundredRowsReportEveryThirdRow) {
    qxtest::ProgressLog log;
    qx::ProgressStepper stepper;
    ASSERT_EQ(stepper.begin(0, 100, 300), RC_SUCCESS);
    std::vector<int> callsAfterRow;
    for (int row = 1; row <= 300; ++row) {
        const size_t before = log.calls().size();
        stepper.step();
        if (log.calls().size() != before) callsAfterRow.push_back(row);
    }
    EXPECT_EQ(log.calls(), iota(0, 100));
    // There are 100 entries and not 101 because the report of 0 came from begin, before the loop.
    ASSERT_EQ(callsAfterRow.size(), 100u);
    EXPECT_EQ(callsAfterRow[0], 3);
    EXPECT_EQ(callsAfterRow[1], 6);
    EXPECT_EQ(callsAfterRow.back(), 300);
}

TEST(ProgressStepping, SevenRows) {
    // Percentages are rounded down: 3 * 100 / 7 is 42.86 and reports 42. The last row still lands
    // exactly on 100.
    EXPECT_EQ(run(0, 100, 7), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
}

TEST(ProgressStepping, TenRowsOverASecondStage) {
    // The 49 points are scaled before `from` is added: row 1 gives 51 + 49 / 10 = 55, row 2 gives
    // 51 + 98 / 10 = 60.
    EXPECT_EQ(run(51, 100, 10), (std::vector<int32_t>{51, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
}

TEST(ProgressStepping, NoRowsReportsBothEndsOnce) {
    // With no rows there are no steps, so begin has to report the end too, and once only when both
    // ends are equal.
    EXPECT_EQ(run(0, 100, 0), (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(run(40, 40, 0), (std::vector<int32_t>{40}));
}

TEST(ProgressStepping, WithoutCallbackNothingIsReported) {
    Zo_SetProgressCallback(nullptr);
    qx::ProgressStepper stepper;
    EXPECT_EQ(stepper.begin(0, 100, 5), RC_SUCCESS);
    EXPECT_EQ(stepper.step(), RC_SUCCESS);
}

TEST(ProgressStepping, RefusalsComeBackAsTheirValue) {
    {
        // The first call is answered with 0, so begin itself is refused and must pass that 0 on.
        qxtest::ProgressLog log(1, 0);
        qx::ProgressStepper stepper;
        EXPECT_EQ(stepper.begin(0, 100, 10), 0);
    }
    {
        // Call 1 comes from begin, and each of the 10 rows moves the percentage, so call 6 belongs
        // to row 5.
        qxtest::ProgressLog log(6, 42);  // the fifth row's report
        qx::ProgressStepper stepper;
        ASSERT_EQ(stepper.begin(0, 100, 10), RC_SUCCESS);
        int result = RC_SUCCESS, rows = 0;
        while (result == RC_SUCCESS && rows < 10) {
            result = stepper.step();
            ++rows;
        }
        EXPECT_EQ(result, 42);
        EXPECT_EQ(rows, 5);
    }
}

}  // namespace
