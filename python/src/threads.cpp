// qximg.set_thread_count / get_thread_count: the count every call of the
// package hands the library on the thread that runs it (1 by default: the
// library's own default, one thread). O(1).
#include "threads.h"

#include <atomic>

#include "cli/threads.h"
#include "errors.h"
#include "qxkrn.h"
#include "qxkrn_threads.h"

namespace qxpy {
namespace {

std::atomic<int32_t> packageCount{1};

}  // namespace

CallThreads::CallThreads() : previous_(Zo_GetThreadCount()) { Zo_SetThreadCount(packageCount.load()); }

CallThreads::~CallThreads() { Zo_SetThreadCount(previous_); }

void bindThreads(py::module_ &m) {
    m.def("set_thread_count", [](int64_t n) {
            if (n < 0 || n > qxtool::kMostThreads) {
                raiseBadParameter("set_thread_count(n=" + std::to_string(n) + "): n is out of range; it is 0 "
                                  "(every online processor) to " + std::to_string(qxtool::kMostThreads) + " (threads)");
            }
            packageCount.store(n == 0 ? qxtool::onlineProcessors() : static_cast<int32_t>(n));
        }, py::arg("n"),
        "Lets every operation and clean-up call use n threads (1 to 256; 0 for every online processor). "
        "The results are the same for every count; the default is 1. One setting for the whole package, "
        "whichever thread makes the call.");
    m.def("get_thread_count", [] { return packageCount.load(); },
          "The threads each call may use (set_thread_count; 0 was resolved to the processors online).");
    m.def("_online_processors", [] { return qxtool::onlineProcessors(); },
          "Every online processor, as the library counts them for 0.");
}

}  // namespace qxpy
