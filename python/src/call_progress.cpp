// The trampoline, the per-thread default callable and the signal check.
// O(1) per percentage; the GIL is taken only when Python has to run.
#include "call_progress.h"

#include <pythread.h>

#include "errors.h"

namespace qxpy {
namespace {

thread_local CallProgress *current = nullptr;
unsigned long mainThread = 0;

// The library hands over only a percentage, so the call it belongs to is found through `current`.
// 1 lets the operation go on, 0 stops it.
int32_t trampoline(int32_t percent) {
    CallProgress *p = current;
    return p == nullptr ? 1 : p->report(percent);
}

// qximg.progress(callable) as a context manager keeps a stack per thread in
// _qximg._progress_by_thread; the innermost entry is the default.
py::object threadDefault() {
    py::module_ m = py::module_::import("qximg._qximg");
    py::dict table = m.attr("_progress_by_thread");
    py::int_ id(PyThread_get_thread_ident());
    if (!table.contains(id)) return py::none();
    py::list stack = table[id];
    return stack.empty() ? py::none() : py::object(stack[stack.size() - 1]);
}

}  // namespace

void rememberMainThread() { mainThread = PyThread_get_thread_ident(); }

// Runs on the caller's thread with the GIL held, so the default callable is that thread's even
// when the work later moves to a helper thread.
CallProgress::CallProgress(py::object callback)
    : callback_(callback.is_none() ? threadDefault() : std::move(callback)),
      checkSignals_(PyThread_get_thread_ident() == mainThread) {
    if (!callback_.is_none() && !PyCallable_Check(callback_.ptr())) {
        throw py::type_error("progress must be callable(percent) -> bool, or None");
    }
}

int32_t CallProgress::report(int32_t percent) {
    // Counted under the mutex before any early return, so the waiter wakes even when no Python has
    // to run here.
    if (wakeWaiter_) {
        std::lock_guard lock(mutex_);
        ++reports_;
        woken_.notify_one();
    }
    if (cancelled_.load()) return 0;
    if (!checkSignals_ && callback_.is_none()) return 1;
    py::gil_scoped_acquire gil;
    if (checkSignals_) {
        checkSignalsNow();
        if (cancelled_.load()) return 0;
    }
    if (callback_.is_none()) return 1;
    try {
        py::object answer = callback_(percent);
        // None and true values continue; False or 0 refuses.
        if (!answer.is_none() && !py::bool_(answer)) {
            refused_ = true;
            return 0;
        }
    } catch (py::error_already_set &e) {
        // Kept for finish() to throw on the caller's side instead of passing through the library's
        // frames.
        error_.emplace(std::move(e));
        cancelled_.store(true);
        return 0;
    }
    return 1;
}

bool CallProgress::moveSignalCheck() {
    const bool had = checkSignals_;
    checkSignals_ = false;
    wakeWaiter_ = had;
    return had;
}

bool CallProgress::waitForReport() {
    std::unique_lock lock(mutex_);
    // Comparing counts catches a percentage that came before the wait began. Several between two
    // wakes count as one: from 3 to 7, `seen_` jumps to 7.
    woken_.wait(lock, [&] { return done_ || reports_ != seen_; });
    seen_ = reports_;
    return done_;
}

void CallProgress::markDone() {
    std::lock_guard lock(mutex_);
    done_ = true;
    woken_.notify_one();
}

void CallProgress::checkSignalsNow() {
    if (PyErr_CheckSignals() != 0) {
        error_.emplace();  // takes the pending KeyboardInterrupt (or whatever a handler raised)
        cancelled_.store(true);
    }
}

void CallProgress::finish(const std::string &what, int rc) {
    // A stored Python exception comes first, even when the library returned success.
    if (error_) {
        py::error_already_set e = std::move(*error_);
        error_.reset();
        throw e;
    }
    if (rc == RC_SUCCESS) return;
    // Reached only with a failed status, so a refusal the library no longer acted on still ends as
    // success.
    if (refused_ || cancelled_.load()) raiseCancelled(what + ": cancelled by the progress callback");
    raiseStatus(what, rc);
}

// Setting the callback returns the one before it. Both it and `current` are restored on
// destruction, which must happen on the same thread and in reverse order of nesting.
ProgressScope::ProgressScope(CallProgress *progress)
    : previous_(current), previousCallback_(Zo_SetProgressCallback(trampoline)) {
    current = progress;
}

ProgressScope::~ProgressScope() {
    current = previous_;
    Zo_SetProgressCallback(previousCallback_);
}

}  // namespace qxpy
