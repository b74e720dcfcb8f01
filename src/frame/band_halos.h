// The halo reads of many row bands, done on the threads that run the bands:
// each thread takes halos in turn, then waits until every band's are read,
// so that no band stores a row a neighbouring band still has to read. O(bands)
// reads in all; the wait is a short watch.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "qx_spin.h"

namespace qx {

class BandHalos {
public:
    explicit BandHalos(int32_t bands) : bands_(bands) {}

    // On every thread before its first row: states[k].readHalo() for the
    // halos not yet taken, then the wait. Later calls find nothing to take.
    template <class States>
    void readAll(States &states) {
        for (;;) {
            const int32_t k = next_.fetch_add(1, std::memory_order_relaxed);
            if (k >= bands_) break;
            states[k].readHalo();
            read_.fetch_add(1, std::memory_order_release);
        }
        const auto allRead = [this] { return read_.load(std::memory_order_acquire) >= bands_; };
        while (!spinUntil(allRead, kWatchLimit)) std::this_thread::yield();
    }

private:
    const int32_t bands_;
    std::atomic<int32_t> next_{0}, read_{0};
};

}  // namespace qx
