// Row bands of the neighbourhood filters: one band object per band (its row
// window, buffers and scratch) opened on the calling thread, its halo rows
// read on the band threads, a few bands per thread taken in turn on
// qx::runBands, rows stored with RowProcessorStoreRow. Cost: one open per
// band (its halo rows read once more); per row, nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/band_halos.h"
#include "frame/band_states.h"
#include "frame/bands.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "qximg.h"

namespace qx {

// The first window of a band, rows y0 + first .. y0 + last clamped to
// 0 .. height - 1, as runs of positions that clamp to one row: f(dy, row,
// positions) with dy the run's first position. O(distinct rows).
template <class F>
void forEachWindowRow(int32_t y0, int32_t first, int32_t last, int32_t height, F &&f) {
    for (int64_t dy = first; dy <= last;) {
        const int64_t at = int64_t(y0) + dy;
        int64_t end = dy;                                 // last position of the run
        if (at <= 0) end = -int64_t(y0);                  // above the top: row 0
        else if (at >= height - 1) end = last;            // below the bottom: the last row
        if (end > last) end = last;
        const int32_t row = static_cast<int32_t>(at <= 0 ? 0 : (at >= height - 1 ? height - 1 : at));
        f(static_cast<int32_t>(dy), row, end - dy + 1);
        dy = end + 1;
    }
}

// How a filter's rows are numbered and split.
struct FilterBandPlan {
    int32_t Rows = 0;               // output rows (progress steps)
    uint64_t WorkPerRow = 0;        // about the bytes a row's window touches
    int32_t MinRowsPerBand = 16;
    bool LogicalRows = false;       // rows count from the top as displayed
    int32_t RowUnit = 1;            // bands start at multiples of this
    int32_t BandsPerThread = 4;     // bands taken in turn, so that a slower
                                    // processor takes fewer of them
};

// Threads for the plan (the calling thread's count, fewer for small work).
inline int32_t filterBandCount(const FilterBandPlan &plan) {
    const int64_t perUnit = plan.RowUnit;
    const auto units = static_cast<int32_t>((int64_t(plan.Rows) + perUnit - 1) / perUnit);
    const auto minUnits = static_cast<int32_t>((int64_t(plan.MinRowsPerBand) + perUnit - 1) / perUnit);
    return bandCount(units, plan.WorkPerRow * static_cast<uint64_t>(perUnit), minUnits);
}

// Bands for `threads` threads: BandsPerThread each where the rows allow
// bands of MinRowsPerBand, never fewer than the threads.
inline int32_t filterBandTotal(const FilterBandPlan &plan, int32_t threads) {
    if (threads <= 1) return 1;
    const int64_t perUnit = plan.RowUnit;
    const int64_t units = (int64_t(plan.Rows) + perUnit - 1) / perUnit;
    const int64_t minUnits = std::max<int64_t>(1, (int64_t(plan.MinRowsPerBand) + perUnit - 1) / perUnit);
    const int64_t wanted = std::min<int64_t>(int64_t(threads) * plan.BandsPerThread, units / minUnits);
    return static_cast<int32_t>(std::max<int64_t>(threads, wanted));
}

// Rows of band k of n: the even split of whole row units.
inline BandRows filterBandRows(const FilterBandPlan &plan, int32_t bands, int32_t k) {
    const auto units = static_cast<int32_t>((int64_t(plan.Rows) + plan.RowUnit - 1) / plan.RowUnit);
    const BandRows u = bandRows(units, bands, k);
    const int64_t first = int64_t(u.first) * plan.RowUnit, last = int64_t(u.last) * plan.RowUnit;
    return BandRows{static_cast<int32_t>(first), static_cast<int32_t>(last < plan.Rows ? last : plan.Rows)};
}

// Opens every band with open(band, y0, y1) -> status (allocating on this
// thread, so that a failure leaves the bitmap as it was), begins progress,
// then on every thread reads the halos of bands in turn (band.readHalo())
// and, once every halo is read, runs band.run(y0, y1, store) for each band,
// the threads taking bands in order as they finish one, where store(row
// buffer, row) stores the output row and counts it (a row the band made in
// place, at wholeStoredRow, is only counted). Returns the first failure, the
// callback's refusal or RC_SUCCESS; everything is freed on every path. With
// one thread this is exactly the single-threaded loop.
template <class Band, class Open>
int runFilterBands(RowProcessor *p, const FilterBandPlan &plan, Open &&open) {
    const int32_t threads = filterBandCount(plan);
    const int32_t bands = filterBandTotal(plan, threads);
    BandStates<Band> states(bands);
    if (!states) return RC_NO_MEMORY;
    // The calling thread stores through the processor's own spans buffer,
    // the others through their own when the region needs one.
    BandStates<KernelBlock> spans(threads);
    if (!spans) return RC_NO_MEMORY;
    for (int32_t k = 1; k < threads && p->RectSpans == 0; ++k) {
        spans[k] = KernelBlock::adopt(RowProcessorAllocSpans(p));
        if (!spans[k]) return RC_NO_MEMORY;
    }
    for (int32_t k = 0; k < bands; ++k) {
        const BandRows r = filterBandRows(plan, bands, k);
        const int rc = open(states[k], r.first, r.last);
        if (rc != RC_SUCCESS) return rc;
    }
    int rc = RowProcessorBegin(p);
    if (rc != RC_SUCCESS) return rc;
    BandHalos halos(bands);
    std::atomic<int32_t> next{0};
    return runBands(p->Progress, plan.Rows, threads,
                    [&](int32_t thread, int32_t, int32_t, BandTicket &ticket) {
                        halos.readAll(states);
                        int32_t *own = thread == 0 ? p->OwnSpans : spans[thread].get<int32_t>();
                        auto store = [&](uint8_t *row, int32_t y) {
                            const int32_t stored = plan.LogicalRows ? storedRow(p->Bitmap, y) : y;
                            if (uint8_t *whole = wholeStoredRow(p, stored)) {
                                if (whole != row) std::memcpy(whole, row, p->AreaBytes);
                            }
                            else
                                RowProcessorStoreRow(p, row, stored, nullptr, 0, own);
                            return ticket.rowDone();
                        };
                        for (;;) {
                            const int32_t k = next.fetch_add(1, std::memory_order_relaxed);
                            if (k >= bands) return RC_SUCCESS;
                            const BandRows r = filterBandRows(plan, bands, k);
                            const int status = states[k].run(r.first, r.last, store);
                            if (status != RC_SUCCESS) return status;
                        }
                    });
}

}  // namespace qx
