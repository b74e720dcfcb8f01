// The package's thread count (qximg.set_thread_count): how many threads
// each library call made from Python may use, one setting for the whole
// package, applied on whichever thread runs the call. O(1) per call.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace qxpy {

namespace py = pybind11;

// set_thread_count, get_thread_count and _online_processors.
void bindThreads(py::module_ &m);

// Gives the calling thread the package's count for its life, then puts
// back the count it had.
class CallThreads {
public:
    CallThreads();
    ~CallThreads();
    CallThreads(const CallThreads &) = delete;
    CallThreads &operator=(const CallThreads &) = delete;

private:
    int32_t previous_;
};

}  // namespace qxpy
