// Median wall time of operations over several runs after one warm-up run
// each; contenders timed together take turns run by run, so that they see the
// same machine conditions, the first of each round moving on by one. A contender whose timed runs already add up to
// more than kSlowBudgetMs stops there (a run of seconds needs no seven), so
// slow peers on large inputs do not take the table's minutes. The set-up
// before each run (restoring an in-place input) is not timed. Cost: up to
// (runs + 1) x (set-up + operation) per contender.
#ifndef QXIMG_COMPARE_TIMING_H
#define QXIMG_COMPARE_TIMING_H

#include <cstddef>
#include <functional>
#include <vector>

namespace cmp {

constexpr double kSlowBudgetMs = 2000;

struct Timing {
    double ms = 0;    // median of the timed runs
    int runs = 0;     // timed runs taken
    bool ok = true;   // every run reported success
};

struct Contender {
    std::function<void()> setUp;  // may be empty
    std::function<bool()> run;
};

std::vector<Timing> timeTogether(int runs, const std::vector<Contender> &contenders);
inline Timing timeRuns(int runs, const std::function<bool()> &run) {
    return timeTogether(runs, {Contender{{}, run}})[0];
}

// memcpy of the given bytes between two buffers that are already touched.
double timeMemcpy(int runs, size_t bytes);

}  // namespace cmp

#endif
