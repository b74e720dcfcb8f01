/* qxkrn_diag.h - diagnostics of the kernel module, for tests and tools:
 * live block and object counts, injected allocation failures, lock depth. */
#ifndef QXKRN_DIAG_H
#define QXKRN_DIAG_H

#include "qxkrn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks from Zo_AllocMemory / Zo_AllocBlock not yet freed, all threads. */
QXKRN_API int64_t Zo_GetLiveBlockCount(void);
/* Kernel objects alive (bitmap storage, palettes, regions, colour matches),
 * all threads. */
QXKRN_API int64_t Zo_GetLiveObjectCount(void);
/* Calling thread: the next n allocations succeed and every later one fails
 * until called again; n < 0 turns failing off. Counts every kernel
 * allocation: memory blocks, bitmap storage, palettes, regions, matches and
 * scratch of the rotation. */
QXKRN_API void Zo_FailAllocationsAfter(int64_t n);
/* How deep the bitmap's lock is held (0 when free). */
QXKRN_API int32_t Zo_GetBitmapLockCount(const BitmapDescriptor *bitmap);

#ifdef __cplusplus
}
#endif

#endif /* QXKRN_DIAG_H */
