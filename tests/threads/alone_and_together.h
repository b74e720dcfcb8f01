// The thread tests' two runs of the same jobs: each job alone on a fresh
// thread, one after another, then all at once, released together. O(jobs);
// the jobs are the tests'.
#pragma once

#include <latch>
#include <thread>
#include <utility>
#include <vector>

namespace qxtest {

// Records of job(t) for t = 0 .. n - 1: first from the runs alone, then from the runs together.
template <class Record, class Job>
std::pair<std::vector<Record>, std::vector<Record>> runAloneAndTogether(int n, Job job) {
    std::vector<Record> alone(static_cast<size_t>(n)), together(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) std::thread([&, t] { alone[static_cast<size_t>(t)] = job(t); }).join();
    std::latch start(n);
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            together[static_cast<size_t>(t)] = job(t);
        });
    }
    for (std::thread &th : threads) th.join();
    return {std::move(alone), std::move(together)};
}

}  // namespace qxtest
