// Row bands on the helper pool, shared by both libraries: the rows of an
// operation split into bands, taken in order by the calling thread and by
// pool helpers, progress counted by every band and reported by the caller
// only. Cost per row: a local count on every thread, a look at the shared
// status on helpers and a progress check on the caller.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "qx_spin.h"
#include "qxkrn_threads.h"

namespace qx {

// Rows [first, last) of one band.
struct BandRows {
    int32_t first, last;
};

// Even split, earlier bands one row longer when `bands` does not divide.
inline BandRows bandRows(int32_t rows, int32_t bands, int32_t band) {
    const int32_t base = rows / bands, extra = rows % bands;
    const int32_t first = band * base + std::min(band, extra);
    return BandRows{first, first + base + (band < extra ? 1 : 0)};
}

// Bands for an operation over `rows` rows touching about `workPerRow` bytes
// each (Zo_PlanBands): the calling thread's count, fewer when bands would be
// shorter than minRowsPerBand rows, one when the whole is too small to pay
// for a wake-up.
inline int32_t bandCount(int32_t rows, uint64_t workPerRow, int32_t minRowsPerBand = 16) {
    return Zo_PlanBands(rows, workPerRow, minRowsPerBand);
}

namespace band_detail {

// Counters shared by the threads of one run, each group on a cache line of its
// own: helpers read `status` at every row, and the caller's reports must not
// evict it from their caches, nor the band counter taken at each band.
struct Shared {
    int32_t rows = 0, bands = 0;
    uint64_t notifyEvery = 1;                       // rows between a helper's wake-ups of the caller
    alignas(64) std::atomic<int32_t> next{0};       // next band to take
    std::atomic<int32_t> helpers{0};                // helpers that have begun
    alignas(64) std::atomic<int32_t> finished{0};   // bands whose body returned (or was skipped)
    std::atomic<uint64_t> rowsDone{0};              // rows stored by the helpers' bands
    std::atomic<uint32_t> events{0};                // bumped at each hand-on and band end, waited on
    alignas(64) std::atomic<int> status{RC_SUCCESS};  // first failure or refusal
    void fail(int rc) {
        int expected = RC_SUCCESS;
        status.compare_exchange_strong(expected, rc, std::memory_order_acq_rel);
    }
};

// Spins until `events` differs from `seen`, for kWatchLimit at most (a
// caller waiting for its helpers' last rows seldom waits longer, and its
// wake-up would add to the operation's time), yielding every few
// microseconds to whatever else wants the processor; whether it changed.
inline bool spinWhileSame(const std::atomic<uint32_t> &events, uint32_t seen) {
    return spinUntil([&] { return events.load(std::memory_order_acquire) != seen; }, kWatchLimit);
}

}  // namespace band_detail

// Handed to each band's body: rowDone() after every output row stored.
// RC_SUCCESS means go on; anything else is returned by the body at once.
class BandTicket {
public:
    template <class Step>
    BandTicket(band_detail::Shared *shared, Step *step, uint64_t *reported, bool single)
        : shared_(shared), step_(step), stepFn_(&callStep<Step>), reported_(reported),
          single_(single) {}
    BandTicket(band_detail::Shared *shared, int32_t thread)  // a helper's
        : shared_(shared), thread_(thread) {}

    // Which of the run's threads holds this ticket: 0 for the calling thread,
    // 1 up to (threads - 1) for the helpers, the same for every band a thread
    // takes, so that state can be kept a thread rather than a band.
    int32_t thread() const { return thread_; }

    int rowDone() {
        if (single_) return step_ == nullptr ? RC_SUCCESS : stepFn_(step_);
        if (step_ == nullptr) {
            // A helper counts its rows to itself and hands them on every
            // notifyEvery rows (and at a band's end), waking a waiting
            // caller: a few hundred shared updates a run at most.
            if (++pending_ >= shared_->notifyEvery) flush();
            return shared_->status.load(std::memory_order_relaxed);
        }
        ++own_;
        return drain();
    }

    // A helper's rows not yet handed on, handed on now.
    void flush() {
        if (pending_ == 0) return;
        shared_->rowsDone.fetch_add(pending_, std::memory_order_relaxed);
        pending_ = 0;
        shared_->events.fetch_add(1, std::memory_order_release);
        shared_->events.notify_one();
    }

    // Caller: reports every row counted so far (its own and the helpers'
    // handed on); the status to go on with.
    int drain() {
        const uint64_t done = own_ + shared_->rowsDone.load(std::memory_order_acquire);
        while (*reported_ < done) {
            const int status = shared_->status.load(std::memory_order_acquire);
            if (status != RC_SUCCESS) return status;
            ++*reported_;
            const int rc = stepFn_(step_);
            if (rc != RC_SUCCESS) shared_->fail(rc);
        }
        return shared_->status.load(std::memory_order_acquire);
    }

private:
    template <class Step>
    static int callStep(void *step) { return (*static_cast<Step *>(step))(); }

    band_detail::Shared *shared_;
    void *step_ = nullptr;
    int (*stepFn_)(void *) = nullptr;
    uint64_t *reported_ = nullptr;
    uint64_t pending_ = 0;  // a helper's rows not yet handed on
    uint64_t own_ = 0;      // the caller's rows
    int32_t thread_ = 0;
    bool single_ = false;
};

namespace band_detail {

template <class Body>
struct Run {
    Shared shared;
    Body *body;

    // Takes bands until none is left; a band after a failure is skipped.
    void take(BandTicket &ticket) {
        for (;;) {
            const int32_t band = shared.next.fetch_add(1, std::memory_order_relaxed);
            if (band >= shared.bands) return;
            if (shared.status.load(std::memory_order_acquire) == RC_SUCCESS) {
                const BandRows r = bandRows(shared.rows, shared.bands, band);
                const int rc = (*body)(band, r.first, r.last, ticket);
                ticket.flush();
                if (rc != RC_SUCCESS) shared.fail(rc);
            }
            shared.finished.fetch_add(1, std::memory_order_release);
            shared.events.fetch_add(1, std::memory_order_release);
            shared.events.notify_one();
        }
    }

    static void helper(void *context) {
        auto *run = static_cast<Run *>(context);
        BandTicket ticket(&run->shared, run->shared.helpers.fetch_add(1, std::memory_order_relaxed) + 1);
        run->take(ticket);
    }
};

}  // namespace band_detail

// Bands for `threads` threads taking them in turn: `perThread` each where
// the rows allow bands of minRowsPerBand rows, never fewer than the threads.
// More bands than threads balance rows of uneven cost, and keep the calling
// thread at work while a helper wakes up.
inline int32_t bandsInTurn(int32_t rows, int32_t threads, int32_t perThread, int32_t minRowsPerBand = 16) {
    if (threads <= 1) return 1;
    const int64_t wanted = std::min<int64_t>(int64_t(threads) * std::max(perThread, 1),
                                             rows / std::max<int32_t>(minRowsPerBand, 1));
    return static_cast<int32_t>(std::max<int64_t>(threads, wanted));
}

// A step with nothing to report: on one thread its rowDone() calls nothing.
struct NoSteps {
    int operator()() const { return RC_SUCCESS; }
};

// Runs body(band, first, last, ticket) -> int for every band of `rows` rows
// (bandRows' split into `bands`) on up to `threads` threads, the calling
// thread included, each taking the next band when done with one; `step()` ->
// int is called once per row stored, on the calling thread only and in
// order. With one thread the bands run here in order and each rowDone() is
// one step(). Returns the first status other than RC_SUCCESS of a body or a
// step (every other band stops at its next rowDone() and bands not yet begun
// are skipped), else RC_SUCCESS with every row stepped.
template <class Step, class Body>
int runBandsSplit(Step &&step, int32_t rows, int32_t threads, int32_t bands, Body &&body) {
    using StepT = std::remove_reference_t<Step>;
    using BodyT = std::remove_reference_t<Body>;
    uint64_t reported = 0;
    StepT *const singleStep = std::is_same_v<std::remove_cv_t<StepT>, NoSteps> ? nullptr : &step;
    if (bands <= 1 || rows <= 1) {
        band_detail::Shared single;
        BandTicket ticket(&single, singleStep, &reported, true);
        return body(0, 0, rows, ticket);
    }
    bands = std::min(bands, rows);
    if (threads <= 1) {
        band_detail::Shared single;
        BandTicket ticket(&single, singleStep, &reported, true);
        for (int32_t band = 0; band < bands; ++band) {
            const BandRows r = bandRows(rows, bands, band);
            const int rc = body(band, r.first, r.last, ticket);
            if (rc != RC_SUCCESS) return rc;
        }
        return RC_SUCCESS;
    }
    band_detail::Run<BodyT> run;
    run.shared.rows = rows;
    run.shared.bands = bands;
    run.shared.notifyEvery = std::max<uint64_t>(1, static_cast<uint64_t>(rows) / 256);
    run.body = &body;
    int32_t started = 0;
    ZoHelperJob *job =
        Zo_StartHelpers(std::min(threads, bands) - 1, &band_detail::Run<BodyT>::helper, &run, &started);
    BandTicket ticket(&run.shared, static_cast<StepT *>(&step), &reported, false);
    run.take(ticket);
    // Every band is taken; report rows until every band has ended.
    for (;;) {
        const uint32_t seen = run.shared.events.load(std::memory_order_acquire);
        ticket.drain();
        if (run.shared.finished.load(std::memory_order_acquire) == bands) break;
        if (!band_detail::spinWhileSame(run.shared.events, seen))
            run.shared.events.wait(seen, std::memory_order_acquire);
    }
    Zo_WaitHelpers(job);
    ticket.drain();
    return run.shared.status.load(std::memory_order_acquire);
}

// runBandsSplit with one band a thread: body(band, first, last, ticket) for
// every band of `rows` rows on up to `bands` threads.
template <class Step, class Body>
int runBandsWith(Step &&step, int32_t rows, int32_t bands, Body &&body) {
    return runBandsSplit(static_cast<Step &&>(step), rows, bands, bands, static_cast<Body &&>(body));
}

}  // namespace qx
