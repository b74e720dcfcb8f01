/* qxkrn_diag.h - diagnostics of the kernel module, for tests and tools:
 * live block and object counts, injected allocation failures, lock depth,
 * the instruction-set limit. */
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
/* The widest instruction set the kernel's vector code may use, whole
 * process: 0 none of its own (plain loops), 1 SSE2, 2 SSE4 (SSSE3, SSE4.1,
 * SSE4.2, POPCNT), 3 AVX2, 4 AVX-512 (F, BW, VL, VPOPCNTDQ). A limit above
 * what the processor runs means what it runs. Returns the set in use
 * before. For tests, which run each form. */
QXKRN_API int32_t Zo_SetInstructionSetLimit(int32_t limit);
/* Whole process: lowers what Zo_PlanBands asks of an operation before it
 * splits its rows (least work in all, least rows a band), so that tests run
 * bands on small bitmaps; work < 0 restores the defaults. */
QXKRN_API void Zo_SetBandFloor(int64_t work, int32_t minRowsPerBand);

#ifdef __cplusplus
}
#endif

#endif /* QXKRN_DIAG_H */
