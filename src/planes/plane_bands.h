// The band loop of separation and merge: rows done in runs (several rows per
// call), a few bands a thread taken in turn, each row reported, progress 0
// to 100 over the rows; after a refusal or a failure every row no band
// reached is cleared, so nothing unset is left. O(rows) beyond the runs' own
// work; the hot loop is the runs.
#pragma once

#include <algorithm>
#include <cstdint>

#include "frame/bands.h"
#include "frame/progress.h"
#include "qxkrn_threads.h"

namespace qx {

// Bands a thread: rows of uneven cost (a source partly in the cache) then
// spread over the threads.
constexpr int32_t kPlaneBandsPerThread = 4;

// runRows(thread, y, last) -> rows done from y (at least 1, at most last - y),
// `thread` (0 .. threads - 1) choosing the running thread's buffers;
// clearRow(y) sets row y to zero.
template <class RunRows, class ClearRow>
int runPlaneBands(int32_t height, int32_t threads, RunRows &&runRows, ClearRow &&clearRow) {
    const int32_t bands = bandsInTurn(height, threads, kPlaneBandsPerThread);
    int32_t next[ZO_MAX_THREADS * kPlaneBandsPerThread];  // each band's first row not done
    for (int32_t b = 0; b < bands; ++b) next[b] = bandRows(height, bands, b).first;
    ProgressStepper progress;
    int r = progress.begin(0, 100, static_cast<uint32_t>(height));
    if (r == RC_SUCCESS) {
        r = runBandsInTurn(progress, height, threads, bands,
                     [&](int32_t band, int32_t first, int32_t last, BandTicket &ticket) {
                         for (int32_t y = first; y < last;) {
                             const int32_t end = std::min(last, y + runRows(ticket.thread(), y, last));
                             for (; y < end; ++y) {
                                 next[band] = y + 1;
                                 const int rc = ticket.rowDone();
                                 if (rc != RC_SUCCESS) return rc;
                             }
                         }
                         return RC_SUCCESS;
                     });
    }
    if (r != RC_SUCCESS) {
        for (int32_t b = 0; b < bands; ++b) {
            for (int32_t y = next[b]; y < bandRows(height, bands, b).last; ++y) clearRow(y);
        }
    }
    return r;
}

}  // namespace qx
