// DllMain and the per-thread seed block. The library's load and unload call
// DllMain with process attach and detach; a thread's block is made on first
// use and freed by the thread-detach path when the thread ends.
#include "frame/startup.h"

#include "frame/platform.h"
#include "qximg.h"
#include "qxkrn.h"

namespace qx {
namespace {

uint32_t SeedTlsIndex = TLS_OUT_OF_INDEXES;

bool giveThreadSeedBlock() {
    void *block = Zo_AllocMemory(4, ZO_MEMORY_ZEROED);
    if (block == nullptr) return false;
    if (!TlsSetValue(SeedTlsIndex, block)) {
        Zo_FreeMemory(block);
        return false;
    }
    return true;
}

void freeThreadSeedBlock() {
    void *block = TlsGetValue(SeedTlsIndex);
    if (block != nullptr) {
        TlsSetValue(SeedTlsIndex, nullptr);
        Zo_FreeMemory(block);
    }
}

}  // namespace

uint32_t *threadSeed() {
    if (SeedTlsIndex == TLS_OUT_OF_INDEXES) return nullptr;
    void *block = TlsGetValue(SeedTlsIndex);
    if (block == nullptr) {
        if (!giveThreadSeedBlock()) return nullptr;
        block = TlsGetValue(SeedTlsIndex);
    }
    return static_cast<uint32_t *>(block);
}

void onThreadEnd(void *block) {
    if (SeedTlsIndex == TLS_OUT_OF_INDEXES) return;
    TlsSetValue(SeedTlsIndex, block);
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
}

}  // namespace qx

extern "C" QXIMG_API int DllMain(void *instance, uint32_t reason, void *reserved) {
    (void)instance;
    (void)reserved;
    using namespace qx;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        SeedTlsIndex = TlsAlloc();
        if (SeedTlsIndex == TLS_OUT_OF_INDEXES) return 0;
        return giveThreadSeedBlock() ? 1 : 0;
    case DLL_THREAD_ATTACH:
        return giveThreadSeedBlock() ? 1 : 0;
    case DLL_THREAD_DETACH:
        freeThreadSeedBlock();
        return 1;
    case DLL_PROCESS_DETACH:
        // The unloading thread gets no thread-detach: free its block here.
        if (SeedTlsIndex != TLS_OUT_OF_INDEXES) {
            freeThreadSeedBlock();
            TlsFree(SeedTlsIndex);
            SeedTlsIndex = TLS_OUT_OF_INDEXES;
        }
        return 1;
    default:
        return 1;
    }
}

namespace {
// The library's load and unload.
__attribute__((constructor)) void moduleLoaded() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void moduleUnloaded() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }
}  // namespace
