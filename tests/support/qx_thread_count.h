// Sets the calling thread's thread count for the life of a test scope and
// restores the earlier one (Zo_SetThreadCount); lets small bitmaps run in
// bands (Zo_SetBandFloor).
#pragma once

#include "qxkrn_diag.h"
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

// Lets operations split even small bitmaps into bands of `rows` rows (or
// more) for the life of a test scope, then restores the defaults.
class SmallBands {
public:
    explicit SmallBands(int32_t rows = 1) { Zo_SetBandFloor(0, rows); }
    SmallBands(const SmallBands &) = delete;
    SmallBands &operator=(const SmallBands &) = delete;
    ~SmallBands() { Zo_SetBandFloor(-1, 0); }
};

}  // namespace qxtest
