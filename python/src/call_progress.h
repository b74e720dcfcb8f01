// Progress and cancel for one library call made from Python: the library's
// per-thread callback is pointed, for the call, at a trampoline that
// re-takes the GIL only when there is Python to run (a progress callable,
// or the main thread's signal check for Ctrl-C). O(1) per percentage.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "qxkrn.h"

namespace qxpy {

namespace py = pybind11;

class CallProgress {
public:
    // `callback` is None or callable(percent) -> bool (None counts as true).
    // Without one, the thread's default from qximg.progress(...) is taken.
    explicit CallProgress(py::object callback);

    // Called by the trampoline on the thread that runs the operation.
    int32_t report(int32_t percent);
    // Raises what the call came to: a Python exception from the callback or
    // KeyboardInterrupt, Cancelled for a refusal, the status's exception.
    void finish(const std::string &what, int rc);

    // Lets another thread's wait loop stop the call.
    void cancel() { cancelled_.store(true); }
    // For calls that run on a helper thread: the signal check moves to the
    // thread that waits for it, which each percentage wakes. Returns whether
    // the caller's thread checked signals.
    bool moveSignalCheck();
    // The waiting thread: blocks until the next percentage or the end of
    // the call (then true), without the GIL.
    bool waitForReport();
    void markDone();
    // With the GIL: PyErr_CheckSignals; on an exception the call is stopped.
    void checkSignalsNow();

private:
    py::object callback_;
    bool checkSignals_ = false;
    std::atomic<bool> cancelled_{false};
    bool refused_ = false;
    std::optional<py::error_already_set> error_;
    // Between a helper thread and the thread waiting for it.
    bool wakeWaiter_ = false;
    std::mutex mutex_;
    std::condition_variable woken_;
    uint64_t reports_ = 0, seen_ = 0;
    bool done_ = false;
};

// Points the calling thread's library callback at `progress` for its life,
// then puts back what was there (calls nest: a progress callable may run
// operations itself).
class ProgressScope {
public:
    explicit ProgressScope(CallProgress *progress);
    ~ProgressScope();
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

private:
    CallProgress *previous_;
    ProgressCallback previousCallback_;
};

// Records the main thread's identity (at import).
void rememberMainThread();

}  // namespace qxpy
