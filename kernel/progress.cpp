// The per-thread progress callback: one thread-local slot, O(1) per call.
#include "qxkrn.h"

namespace {
thread_local ProgressCallback registeredCallback = nullptr;
}

extern "C" {

QXKRN_API ProgressCallback Zo_SetProgressCallback(ProgressCallback callback) {
    const ProgressCallback previous = registeredCallback;
    registeredCallback = callback;
    return previous;
}

QXKRN_API ProgressCallback Zo_QueryProgressCallback(void) { return registeredCallback; }

}  // extern "C"
