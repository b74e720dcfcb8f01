// Short waits that watch instead of sleeping, shared by the helper pool and
// the band runner: a sleeping thread takes 100 to 200 microseconds to run
// again on a virtual machine, more than the gaps these waits cover. O(the wait); the hot loop is one check and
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

// How long a wait watches before it sleeps: about the longest gap between
// the phases of one operation (its set-up on one thread, its helpers ending
// at different times) and between operations called one after another.
// Shorter watches measured worse: the helpers that ended first slept, were
// woken late for the next phase, ended late again, and so on.
constexpr std::chrono::microseconds kWatchLimit{1000};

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
