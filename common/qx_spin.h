// Short waits that watch instead of sleeping, shared by the helper pool and
// the band runner: a sleep and wake-up costs tens of microseconds here, more
// than the gaps these waits cover. O(the wait); the hot loop is one check and
// one pause instruction, with a clock read and a yield every 64 turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace qx {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until ready() holds or `limit` has passed; whether it holds. Every
// few microseconds it yields, so that a busy machine's other threads (the
// waiter's own bands among them) lose little to the watching.
template <class Ready>
bool spinUntil(Ready ready, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (uint32_t i = 1;; ++i) {
        if (ready()) return true;
        cpuRelax();
        if ((i & 63) == 0) {
            if (std::chrono::steady_clock::now() >= until) return ready();
            std::this_thread::yield();
        }
    }
}

}  // namespace qx
