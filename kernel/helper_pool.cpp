// The helper pool: threads made on demand, each running one queued call at a
// time; an idle thread watches for work for a while (qx::kWatchLimit) before
// it parks on the pool's condition variable, so that the next banded phase of
// an operation finds it awake instead of paying a wake-up (100 to 200
// microseconds on a virtual machine); planning bands (Zo_PlanBands) wakes the
// sleepers the bands will need while the operation sets up. O(1) per call
// handed out; a start takes the pool's mutex once, and wakes sleepers after
// letting it go. Threads are never joined.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "qx_spin.h"
#include "qxkrn_diag.h"
#include "qxkrn_threads.h"

struct ZoHelperJob {
    void (*work)(void *) = nullptr;
    void *context = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    // Helpers that have not yet returned from work; lowered under mutex.
    std::atomic<int32_t> running{0};
};

namespace {

thread_local int32_t threadSetting = 1;

// Zo_PlanBands' floors: least work in all, and least rows a band (0: the
// operation's own); lowered by tests only.
constexpr uint64_t kWorthThreads = 256u * 1024u;
std::atomic<uint64_t> workFloor{kWorthThreads};
std::atomic<int32_t> rowFloor{0};

// Spins until ready() holds or the watch limit has passed; whether it holds:
// an idle helper watching for work, or a caller for its helpers' return.
template <class Ready>
bool spinFor(Ready ready) {
    return qx::spinUntil(ready, qx::kWatchLimit);
}

int32_t processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return std::clamp(n, 1, ZO_MAX_THREADS);
}

class Pool {
public:
    // Queues up to count calls of job, making threads so that every queued
    // call has an idle thread to run it; returns how many were queued.
    int32_t start(ZoHelperJob *job, int32_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        int32_t queued = 0;
        while (queued < count) {
            if (idle_ <= static_cast<int32_t>(queue_.size()) && !grow()) break;
            queue_.push_back(job);
            ++queued;
        }
        job->running.store(queued, std::memory_order_relaxed);
        waiting_.store(static_cast<int32_t>(queue_.size()), std::memory_order_release);
        // Spinning threads look at the queue before they sleep: wake only as
        // many sleepers as there are queued calls beyond them (waking every
        // idle thread would have them all queue up for this mutex).
        const int32_t beyond = static_cast<int32_t>(queue_.size()) - spinning_;
        hold.unlock();
        // Woken after the mutex is let go: each wake-up is a system call, and
        // a woken thread's first act is to take the mutex.
        for (int32_t k = std::min(queued, beyond); k > 0; --k) wake_.notify_one();
        return queued;
    }

    // Wakes up to `count` sleeping threads to watch the queue, so that the
    // calls an operation is about to queue find them awake.
    void warm(int32_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        const int32_t sleeping = idle_ - spinning_ - static_cast<int32_t>(queue_.size());
        hold.unlock();
        for (int32_t k = std::min(count, sleeping); k > 0; --k) wake_.notify_one();
    }

private:
    // One more thread, idle from the start; false when none can be made.
    bool grow() {
        if (threads_ >= ZO_MAX_THREADS - 1) return false;
        try {
            std::thread(&Pool::serve, this).detach();
        } catch (const std::system_error &) {
            return false;
        }
        ++threads_;
        ++idle_;
        return true;
    }

    void serve() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            // Woken with nothing queued (warm), it watches the queue again.
            while (queue_.empty()) {
                ++spinning_;
                hold.unlock();
                const bool seen = spinFor([this] { return waiting_.load(std::memory_order_acquire) > 0; });
                hold.lock();
                --spinning_;
                if (!seen && queue_.empty()) wake_.wait(hold);
            }
            ZoHelperJob *job = queue_.front();
            queue_.pop_front();
            waiting_.store(static_cast<int32_t>(queue_.size()), std::memory_order_relaxed);
            --idle_;
            hold.unlock();
            job->work(job->context);
            // Idle again before the job's caller can see it end, so that its
            // next start counts this thread instead of making another one.
            hold.lock();
            ++idle_;
            hold.unlock();
            {
                // Lowered under the job's mutex: the waiter takes the mutex
                // once after it sees zero before it frees the job, so this
                // thread touches the job no more once it lets go.
                std::lock_guard<std::mutex> done(job->mutex);
                if (job->running.fetch_sub(1, std::memory_order_acq_rel) == 1) job->finished.notify_all();
            }
            hold.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ZoHelperJob *> queue_;
    std::atomic<int32_t> waiting_{0};  // queue_.size(), read without the mutex
    int32_t threads_ = 0;
    int32_t idle_ = 0;
    int32_t spinning_ = 0;  // idle threads watching the queue, not asleep
};

// The process's pool, made at first use. A child of fork has none of the
// parent's threads: it starts a pool of its own (the parent's, whose mutex
// may have been held at the fork, is abandoned).
Pool *&poolSlot() {
    static Pool *pool = nullptr;
    return pool;
}

Pool *thePool() {
    static std::once_flag once;
    std::call_once(once, [] {
        poolSlot() = new Pool;
        pthread_atfork(nullptr, nullptr, [] { poolSlot() = new (std::nothrow) Pool; });
    });
    return poolSlot();
}

}  // namespace

extern "C" {

QXKRN_API int Zo_SetThreadCount(int32_t count) {
    if (count < 0 || count > ZO_MAX_THREADS) return RC_BAD_PARAMETER;
    threadSetting = count == 0 ? processorCount() : count;
    return RC_SUCCESS;
}

QXKRN_API int32_t Zo_GetThreadCount(void) { return threadSetting; }

QXKRN_API int32_t Zo_PlanBands(int32_t rows, uint64_t workPerRow, int32_t minRowsPerBand) {
    const int32_t threads = threadSetting;
    if (threads <= 1 || rows <= 1) return 1;
    const uint64_t floor = workFloor.load(std::memory_order_relaxed);
    if (workPerRow * static_cast<uint64_t>(rows) < floor) return 1;
    const int32_t forced = rowFloor.load(std::memory_order_relaxed);
    const int32_t least = std::max<int32_t>(1, forced > 0 ? forced : minRowsPerBand);
    const int32_t bands = std::max<int32_t>(1, std::min(threads, rows / least));
    // The helpers the bands will need start waking now, while the operation
    // sets its bands up: a wake-up costs 100 to 200 microseconds.
    if (bands > 1) {
        if (Pool *pool = thePool()) pool->warm(bands - 1);
    }
    return bands;
}

QXKRN_API void Zo_SetBandFloor(int64_t work, int32_t minRowsPerBand) {
    workFloor.store(work < 0 ? kWorthThreads : static_cast<uint64_t>(work));
    rowFloor.store(work < 0 ? 0 : std::max<int32_t>(0, minRowsPerBand));
}

QXKRN_API ZoHelperJob *Zo_StartHelpers(int32_t count, void (*work)(void *), void *context,
                                       int32_t *started) {
    if (started != nullptr) *started = 0;
    if (count <= 0 || work == nullptr) return nullptr;
    Pool *pool = thePool();
    if (pool == nullptr) return nullptr;
    auto *job = new (std::nothrow) ZoHelperJob;
    if (job == nullptr) return nullptr;
    job->work = work;
    job->context = context;
    const int32_t queued = pool->start(job, std::min(count, ZO_MAX_THREADS - 1));
    if (queued == 0) {
        delete job;
        return nullptr;
    }
    if (started != nullptr) *started = queued;
    return job;
}

QXKRN_API void Zo_WaitHelpers(ZoHelperJob *job) {
    if (job == nullptr) return;
    // The helpers usually return right after the caller saw their last band
    // end: a short look first, a sleep only when they do not.
    spinFor([job] { return job->running.load(std::memory_order_acquire) == 0; });
    {
        std::unique_lock<std::mutex> hold(job->mutex);
        job->finished.wait(hold, [job] { return job->running.load(std::memory_order_acquire) == 0; });
    }
    delete job;
}

}  // extern "C"
