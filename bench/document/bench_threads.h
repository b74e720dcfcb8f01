// Thread count for one benchmark run (a benchmark's second argument), set for
// the calling thread and put back to 1 after.
#pragma once

#include <benchmark/benchmark.h>

#include "qxkrn_threads.h"

class BenchThreads {
public:
    explicit BenchThreads(int64_t threads) { Zo_SetThreadCount(static_cast<int32_t>(threads)); }
    ~BenchThreads() { Zo_SetThreadCount(1); }
    BenchThreads(const BenchThreads &) = delete;
    BenchThreads &operator=(const BenchThreads &) = delete;
};

// Thread counts every threaded row is measured at.
inline void threadArgs(benchmark::internal::Benchmark *b, std::initializer_list<int64_t> firsts) {
    for (const int64_t first : firsts)
        for (const int64_t threads : {1, 2, 4, 8}) b->Args({first, threads});
}
