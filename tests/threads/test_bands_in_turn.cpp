// Row bands taken in turn, more bands than threads: every band run once with
// its even share of the rows, on no more threads than asked for, each thread
// with one slot of its own (0 the caller's), every row stepped once on the
// calling thread, the bands in order on one thread, and the first refusal or
// failure stopping every band (with one band a thread too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "frame/bands.h"

namespace {

struct Split {
    int32_t rows, threads, bands;
};

TEST(BandsInTurn, EveryBandOnceOnAtMostItsThreads) {
    const Split splits[] = {{1, 3, 5}, {10, 1, 4}, {64, 2, 8}, {97, 5, 40}, {1000, 3, 12}, {1000, 4, 4}, {30, 8, 60}};
    for (const Split s : splits) {
        SCOPED_TRACE(::testing::Message() << s.rows << " rows, " << s.threads << " threads, " << s.bands << " bands");
        const int32_t bands = s.rows <= 1 ? 1 : std::min(s.bands, s.rows);
        std::vector<std::atomic<int>> bandRuns(static_cast<size_t>(bands)), rowRuns(static_cast<size_t>(s.rows));
        std::atomic<int> wrongRows{0};
        std::mutex hold;
        std::set<std::thread::id> workers;
        std::map<std::thread::id, std::set<int32_t>> slots;  // ticket.thread() seen by each thread
        std::vector<int32_t> order;
        const auto caller = std::this_thread::get_id();
        int32_t steps = 0;
        bool elsewhere = false;
        const int rc = qx::runBandsSplit(
            [&] {
                elsewhere |= std::this_thread::get_id() != caller;
                ++steps;
                return RC_SUCCESS;
            },
            s.rows, s.threads, s.bands,
            [&](int32_t band, int32_t first, int32_t last, qx::BandTicket &ticket) {
                {
                    std::lock_guard<std::mutex> lock(hold);
                    workers.insert(std::this_thread::get_id());
                    slots[std::this_thread::get_id()].insert(ticket.thread());
                    order.push_back(band);
                }
                const qx::BandRows r = qx::bandRows(s.rows, bands, band);
                if (bands > 1 && (r.first != first || r.last != last)) wrongRows.fetch_add(1);
                bandRuns[static_cast<size_t>(band)].fetch_add(1);
                for (int32_t y = first; y < last; ++y) {
                    rowRuns[static_cast<size_t>(y)].fetch_add(1);
                    const int step = ticket.rowDone();
                    if (step != RC_SUCCESS) return step;
                }
                return RC_SUCCESS;
            });
        ASSERT_EQ(rc, RC_SUCCESS);
        EXPECT_EQ(steps, s.rows);
        EXPECT_FALSE(elsewhere) << "a step off the calling thread";
        EXPECT_EQ(wrongRows.load(), 0) << "a band's rows are not its even share";
        for (int32_t b = 0; b < bands; ++b) EXPECT_EQ(bandRuns[static_cast<size_t>(b)].load(), 1) << "band " << b;
        for (int32_t y = 0; y < s.rows; ++y) ASSERT_EQ(rowRuns[static_cast<size_t>(y)].load(), 1) << "row " << y;
        EXPECT_LE(static_cast<int32_t>(workers.size()), std::max(s.threads, 1));
        std::set<int32_t> taken;
        for (const auto &[id, seen] : slots) {
            ASSERT_EQ(seen.size(), 1u) << "a thread changed its slot";
            const int32_t slot = *seen.begin();
            EXPECT_TRUE(taken.insert(slot).second) << "two threads with slot " << slot;
            EXPECT_GE(slot, 0);
            EXPECT_LT(slot, std::max(s.threads, 1));
            if (id == caller) {
                EXPECT_EQ(slot, 0);
            }
        }
        if (s.threads <= 1) {
            for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], static_cast<int32_t>(k)) << "bands out of order";
            EXPECT_EQ(workers.count(caller), 1u);
        }
    }
}

TEST(BandsInTurn, TheFirstRefusalOrFailureStopsEveryBand) {
    // One band a thread (runBandsWith) and more bands than threads, taken in
    // turn (runBandsSplit).
    for (const Split c : {Split{4000, 1, 1}, Split{4000, 2, 2}, Split{4000, 4, 4}, Split{4000, 1, 24},
                          Split{4000, 3, 24}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.bands << " bands");
        const auto run = [&c](auto &&step, int32_t rows, int32_t bands, auto &&body) {
            return c.threads == c.bands ? qx::runBandsWith(step, rows, bands, body)
                                        : qx::runBandsSplit(step, rows, c.threads, bands, body);
        };
        // A refusal at the 50th step: returned, no step after it, the
        // bands stopped and (taken in turn) bands not yet begun skipped.
        std::atomic<int32_t> rowsRun{0}, bandsBegun{0};
        int32_t steps = 0;
        int rc = run([&] { return ++steps == 50 ? 7 : RC_SUCCESS; }, c.rows, c.bands,
                     [&](int32_t, int32_t first, int32_t last, qx::BandTicket &t) {
                         bandsBegun.fetch_add(1);
                         for (int32_t y = first; y < last; ++y) {
                             rowsRun.fetch_add(1);
                             std::this_thread::sleep_for(std::chrono::microseconds(20));
                             const int r = t.rowDone();
                             if (r != RC_SUCCESS) return r;
                         }
                         return RC_SUCCESS;
                     });
        EXPECT_EQ(rc, 7);
        EXPECT_EQ(steps, 50);
        EXPECT_LT(rowsRun.load(), c.rows) << "bands went on after the refusal";
        if (c.bands > c.threads) {
            EXPECT_LT(bandsBegun.load(), c.bands) << "bands begun after the refusal";
        }
        // A later band failing at once: its status is returned.
        const int32_t bands = c.bands > c.threads ? 16 : c.bands;
        const int32_t failing = std::min(9, bands - 1);
        rc = run([] { return RC_SUCCESS; }, 400, bands,
                 [&](int32_t band, int32_t first, int32_t last, qx::BandTicket &t) {
                     if (band == failing) return RC_NO_MEMORY;
                     for (int32_t y = first; y < last; ++y) {
                         const int r = t.rowDone();
                         if (r != RC_SUCCESS) return r;
                     }
                     return RC_SUCCESS;
                 });
        EXPECT_EQ(rc, RC_NO_MEMORY);
    }
}

TEST(BandsInTurn, PlanGivesSeveralBandsAThreadWhereRowsAllow) {
    struct Plan {
        int32_t rows, threads, perThread, minRows, bands;
    };
    const Plan plans[] = {
        {1000, 1, 4, 16, 1},   // one thread: one band
        {1000, 2, 4, 16, 8},   // four each
        {100, 4, 4, 16, 6},    // bands of 16 rows at least
        {20, 4, 4, 16, 4},     // never fewer bands than threads
        {55, 15, 4, 1, 55},    // one row a band at most
        {3508, 3, 0, 16, 3},   // at least one each
    };
    for (const Plan p : plans)
        EXPECT_EQ(qx::bandsInTurn(p.rows, p.threads, p.perThread, p.minRows), p.bands)
            << p.rows << " rows, " << p.threads << " threads, " << p.perThread << " a thread";
}

}  // namespace
