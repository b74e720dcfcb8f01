// The run's thread count and its share per batch job, and the library
// call that sets it on the calling thread. O(1).
#include "cli/threads.h"

#include <algorithm>
#include <charconv>

#include "qxkrn.h"
#include "qxkrn_threads.h"

namespace qxtool {

Outcome parseThreadCount(const std::string &text, int32_t &count) {
    int32_t n = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < 1 || n > kMostThreads) {
        return Outcome::usage(about("--threads " + text, "give a whole number of threads from 1 to " +
                                                            std::to_string(kMostThreads)));
    }
    count = n;
    return Outcome::success();
}

int32_t onlineProcessors() {
    // The library resolves 0 to every online processor; its answer, and this
    // thread's count as it was.
    const int32_t before = Zo_GetThreadCount();
    int32_t online = 1;
    if (Zo_SetThreadCount(0) == RC_SUCCESS) online = Zo_GetThreadCount();
    Zo_SetThreadCount(before);
    return std::clamp(online, 1, kMostThreads);
}

int32_t runThreads(int32_t given) { return given > 0 ? std::min(given, kMostThreads) : onlineProcessors(); }

int32_t threadsPerJob(int32_t total, size_t jobs) {
    if (jobs <= 1) return std::max(total, 1);
    return std::max<int32_t>(1, static_cast<int32_t>(static_cast<size_t>(total) / jobs));
}

void useThreads(int32_t count) { Zo_SetThreadCount(std::clamp(count, 1, kMostThreads)); }

}  // namespace qxtool
