// Sets the calling thread's thread count for the life of a test scope and
// restores the earlier one (Zo_SetThreadCount).
#pragma once

#include "qxkrn_threads.h"

namespace qxtest {

class ThreadCount {
public:
    explicit ThreadCount(int32_t count) : before_(Zo_GetThreadCount()) { Zo_SetThreadCount(count); }
    ThreadCount(const ThreadCount &) = delete;
    ThreadCount &operator=(const ThreadCount &) = delete;
    ~ThreadCount() { Zo_SetThreadCount(before_); }

private:
    int32_t before_;
};

}  // namespace qxtest
