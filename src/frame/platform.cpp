// Thread-local slots over pthread keys. A slot's destructor runs when a thread
// ends with a value in it and forwards to the module's thread-detach handling,
// which Linux has no notification for otherwise.
#include "frame/platform.h"

#include <pthread.h>

#include "frame/startup.h"

namespace qx {
namespace {

void threadEnded(void *value) {
    // POSIX clears the slot before calling; put the value back so that the
    // thread-detach handler finds it where TlsGetValue looks.
    onThreadEnd(value);
}

}  // namespace

uint32_t TlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, threadEnded) != 0) return TLS_OUT_OF_INDEXES;
    return static_cast<uint32_t>(key);
}

bool TlsFree(uint32_t index) { return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0; }

void *TlsGetValue(uint32_t index) { return pthread_getspecific(static_cast<pthread_key_t>(index)); }

bool TlsSetValue(uint32_t index, void *value) {
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

bool DeleteObject(ZoHandle object) { return Zo_DeletePalette(object) == RC_SUCCESS; }

}  // namespace qx
