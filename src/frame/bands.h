// Row bands for the module's operations: the shared runner (common/qx_bands.h)
// with progress stepped through the operation's ProgressStepper, on the
// calling thread only. Cost per row: one atomic add; per band: one wake-up.
#pragma once

#include "frame/progress.h"
#include "qx_bands.h"

namespace qx {

// Runs body(band, first, last, ticket) -> int for every one of `bands`
// bands, taken in turn by up to `threads` threads (see runBandsSplit);
// `progress`, already begun, steps once per row stored. Without a callback
// no step reports anything, so none is taken.
template <class Body>
int runBandsInTurn(ProgressStepper &progress, int32_t rows, int32_t threads, int32_t bands,
                   Body &&body) {
    if (progress.Callback == nullptr)
        return runBandsSplit(NoSteps{}, rows, threads, bands, static_cast<Body &&>(body));
    return runBandsSplit([&progress] { return progress.step(); }, rows, threads, bands,
                         static_cast<Body &&>(body));
}

// The same with one band a thread (see runBandsWith).
template <class Body>
int runBands(ProgressStepper &progress, int32_t rows, int32_t bands, Body &&body) {
    return runBandsInTurn(progress, rows, bands, bands, static_cast<Body &&>(body));
}

}  // namespace qx
