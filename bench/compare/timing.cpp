// Times operations with the steady clock: one warm-up run of each contender,
// then the contenders in turn for every timed run, each run starting from the
// next contender (so no one always follows the same other one, whose data
// would then be the freshest in the caches), and the median per contender.
// The loop around an operation does nothing else.
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace cmp {
namespace {

double median(std::vector<double> &ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

}  // namespace

std::vector<Timing> timeTogether(int runs, const std::vector<Contender> &contenders) {
    const size_t n = contenders.size();
    std::vector<Timing> timings(n);
    std::vector<std::vector<double>> ms(n);
    std::vector<double> spent(n, 0);
    for (int r = -1; r < runs; ++r) {  // r = -1: the warm-up
        for (size_t k = 0; k < n; ++k) {
            const size_t i = r < 0 ? k : (k + static_cast<size_t>(r)) % n;
            if (!timings[i].ok || spent[i] > kSlowBudgetMs) continue;
            const Contender &c = contenders[i];
            if (c.setUp) c.setUp();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = c.run();
            const auto end = std::chrono::steady_clock::now();
            timings[i].ok = ok;
            if (r >= 0) {
                ms[i].push_back(std::chrono::duration<double, std::milli>(end - start).count());
                spent[i] += ms[i].back();
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        timings[i].runs = static_cast<int>(ms[i].size());
        timings[i].ms = median(ms[i]);
    }
    return timings;
}

double timeMemcpy(int runs, size_t bytes) {
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    volatile unsigned char sink = 0;
    return timeRuns(runs, [&] {
               std::memcpy(to.data(), from.data(), bytes);
               sink = sink + to[bytes / 2];
               return true;
           }).ms;
}

}  // namespace cmp
