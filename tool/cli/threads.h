// How many threads the library's operations use in a run: --threads N, by
// default every online processor; batch shares them out between the files
// it runs at once. O(1); the count is per thread in the library, so every
// thread that runs operations sets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/outcome.h"
#include "qxkrn_threads.h"

namespace qxtool {

// The most --threads takes: the library's limit.
constexpr int32_t kMostThreads = ZO_MAX_THREADS;

// --threads N: 1 to kMostThreads, else a usage error.
Outcome parseThreadCount(const std::string &text, int32_t &count);
// Every processor the library would use (its count for 0), 1 to kMostThreads.
int32_t onlineProcessors();
// The run's threads: `given` (--threads), or every online processor when 0.
int32_t runThreads(int32_t given);
// Threads for each of `jobs` files at work together: the run's threads
// split evenly, at least 1 each.
int32_t threadsPerJob(int32_t total, size_t jobs);
// Lets the operations called on this thread use `count` threads.
void useThreads(int32_t count);

}  // namespace qxtool
