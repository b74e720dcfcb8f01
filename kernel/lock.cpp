// Bitmap locks: re-entrant on one thread, exclusive across threads. The
// token is the storage handle. Each thread keeps the storages it holds locked
// in a short list of its own, which keeps them alive: a bitmap discarded
// while its lock is held (from a progress callback of an operation on it)
// loses its handles at once but keeps its pixels until the last unlock, and
// unlocking works whatever became of the descriptor. O(locks held) per call
// apart from waiting; no table lock is held while waiting.
#include <algorithm>
#include <utility>
#include <vector>

#include "qxkrn_diag.h"
#include "storage.h"

namespace qxk {
namespace {

struct Held {
    ZoHandle token;
    std::shared_ptr<Storage> storage;
    int32_t depth;
};

thread_local std::vector<Held> heldLocks;

Held *findHeld(ZoHandle token) {
    for (Held &h : heldLocks)
        if (h.token == token) return &h;
    return nullptr;
}

}  // namespace

bool heldByThisThread(ZoHandle storage) { return storage != 0 && findHeld(storage) != nullptr; }

}  // namespace qxk

using namespace qxk;

extern "C" {

QXKRN_API uint32_t Zo_LockBitmap(const BitmapDescriptor *bitmap) {
    if (bitmap == nullptr || (bitmap->Flags & ZO_FLAG_ALLOCATED) == 0) return 0;
    const ZoHandle handle = bitmap->KernelStorage;
    if (Held *h = findHeld(handle)) {
        // Already this thread's: only deeper, unless discarded meanwhile.
        Storage &s = *h->storage;
        {
            std::lock_guard guard(s.stateMutex);
            if (s.discarded) return 0;
            ++s.holds;
        }
        s.lock.lock();
        ++h->depth;
        return handle;
    }
    auto s = find<Storage>(handle);
    if (!s) return 0;
    s->lock.lock();
    {
        std::lock_guard guard(s->stateMutex);
        ++s->holds;
    }
    heldLocks.push_back(Held{handle, std::move(s), 1});
    return handle;
}

QXKRN_API void Zo_UnlockBitmap(const BitmapDescriptor *bitmap, uint32_t token) {
    (void)bitmap;
    Held *h = findHeld(token);
    if (h == nullptr) return;  // not locked by this thread
    std::shared_ptr<Storage> s = h->storage;
    if (--h->depth == 0) {
        const auto at = heldLocks.begin() + (h - heldLocks.data());
        heldLocks.erase(at);
    }
    std::vector<ZoHandle> retired;
    {
        std::lock_guard guard(s->stateMutex);
        if (--s->holds == 0) retired.swap(s->retiredRegions);
    }
    s->lock.unlock();
    for (const ZoHandle r : retired) removeObject(r, Kind::Region);
    // A discarded bitmap's storage goes here with its last holder.
}

QXKRN_API int32_t Zo_GetBitmapLockCount(const BitmapDescriptor *bitmap) {
    const auto s = resolveStorage(bitmap);
    return s ? s->lock.depth() : 0;
}

}  // extern "C"
