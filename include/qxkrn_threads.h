/* qxkrn_threads.h - how many threads an operation may use, and the pool of
 * helper threads that both libraries share. The count is the calling
 * thread's own setting: a host that never sets it gets one thread, and every
 * result is the same bits for every count. */
#ifndef QXKRN_THREADS_H
#define QXKRN_THREADS_H

#include "qxkrn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most threads a setting may ask for. */
#define ZO_MAX_THREADS 256

/* Calling thread: operations it calls may split their rows into bands run
 * on up to `count` threads (itself included). 1, the default, runs
 * everything on the calling thread; 0 means every processor the process may
 * run on. RC_SUCCESS, or RC_BAD_PARAMETER for a count below 0 or above
 * ZO_MAX_THREADS (the setting is then unchanged). */
QXKRN_API int Zo_SetThreadCount(int32_t count);
/* The calling thread's setting as a count of threads, at least 1. */
QXKRN_API int32_t Zo_GetThreadCount(void);

/* How many bands an operation over `rows` rows touching about workPerRow
 * bytes each should use: the calling thread's count, fewer so that no band is
 * shorter than minRowsPerBand rows, and 1 when the whole touches less than
 * 256 KiB (a wake-up would cost more than it saves). With more than one band
 * it also starts waking the pool threads that will take them. */
QXKRN_API int32_t Zo_PlanBands(int32_t rows, uint64_t workPerRow, int32_t minRowsPerBand);

/* ---- The helper pool (for the two libraries' operations) ----------------- */
typedef struct ZoHelperJob ZoHelperJob;
/* Has up to `count` pool threads call work(context) once each, creating
 * threads as needed while fewer than ZO_MAX_THREADS exist. *started tells how
 * many will; the job is null when none will (no thread could be had), and
 * otherwise must be passed to Zo_WaitHelpers exactly once. work must not
 * call Zo_WaitHelpers for a job of its own caller. */
QXKRN_API ZoHelperJob *Zo_StartHelpers(int32_t count, void (*work)(void *), void *context,
                                       int32_t *started);
/* Returns when every helper of the job has returned from work, and frees the
 * job. A null job returns at once. */
QXKRN_API void Zo_WaitHelpers(ZoHelperJob *job);

#ifdef __cplusplus
}
#endif

#endif /* QXKRN_THREADS_H */
