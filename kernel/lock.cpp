// Bitmap locks: re-entrant on one thread, exclusive across threads. The
// token is the storage handle, so unlocking works whatever became of the
// descriptor. O(1) apart from waiting; no table lock is held while waiting.
#include "qxkrn_diag.h"
#include "storage.h"

using namespace qxk;

extern "C" {

QXKRN_API uint32_t Zo_LockBitmap(const BitmapDescriptor *bitmap) {
    if (bitmap == nullptr || (bitmap->Flags & ZO_FLAG_ALLOCATED) == 0) return 0;
    const ZoHandle handle = bitmap->KernelStorage;
    const auto s = find<Storage>(handle);
    if (!s) return 0;
    s->lock.lock();
    return handle;
}

QXKRN_API void Zo_UnlockBitmap(const BitmapDescriptor *bitmap, uint32_t token) {
    (void)bitmap;
    const auto s = find<Storage>(token);
    if (s) s->lock.unlock();
}

QXKRN_API int32_t Zo_GetBitmapLockCount(const BitmapDescriptor *bitmap) {
    const auto s = resolveStorage(bitmap);
    return s ? s->lock.depth() : 0;
}

}  // extern "C"
