// A lock that one thread may take several times and others wait for: a
// mutex, a condition variable, the owning thread and the depth. O(1) per
// call apart from waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qxk {

class ReentrantLock {
public:
    void lock() {
        const auto me = std::this_thread::get_id();
        std::unique_lock guard(mutex_);
        freed_.wait(guard, [&] { return depth_ == 0 || owner_ == me; });
        owner_ = me;
        ++depth_;
    }
    // Only the owning thread unlocks; from any other thread this does nothing.
    bool unlock() {
        std::lock_guard guard(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            freed_.notify_all();
        }
        return true;
    }
    int32_t depth() {
        std::lock_guard guard(mutex_);
        return depth_;
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::thread::id owner_;
    int32_t depth_ = 0;
};

}  // namespace qxk
