// Row bands: every row run once whatever the band and thread counts, progress
// stepped on the calling thread only and in order (the first failure or
// refusal: test_bands_in_turn.cpp), nested runs and many callers at once,
// and bands storing rows through one row processor.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame/bands.h"
#include "frame/row_processor.h"
#include "qx_thread_count.h"
#include "qxkrn_diag.h"
#include "qxtest.h"

namespace {

// Walks the bands of each split in turn, with `next` holding the row where the following band must
// start, so a gap or an overlap fails at the band that causes it. Sizes may differ by one row at
// most: 7 rows in 3 bands means two bands of 2 and one of 3.
TEST(Bands, SplitCoversTheRowsInOrder) {
    for (int32_t rows : {1, 2, 7, 100, 101}) {
        // Stopping at `rows` keeps rows / bands at 1 or more, so the lower bound below also rules
        // out empty bands.
        for (int32_t bands = 1; bands <= std::min(rows, 9); ++bands) {
            int32_t next = 0;
            for (int32_t b = 0; b < bands; ++b) {
                const qx::BandRows r = qx::bandRows(rows, bands, b);
                ASSERT_EQ(r.first, next) << rows << " rows, band " << b << " of " << bands;
                ASSERT_GE(r.last - r.first, rows / bands);
                ASSERT_LE(r.last - r.first, rows / bands + 1);
                next = r.last;
            }
            ASSERT_EQ(next, rows);
        }
    }
}

TEST(Bands, ThreadCountIsTheCallingThreadsOwn) {
    // Puts this thread's count at 1, which the check after the two refused calls relies on: a
    // refused value must leave the old count in place.
    qxtest::ThreadCount keep(1);
    EXPECT_EQ(Zo_SetThreadCount(-1), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_SetThreadCount(ZO_MAX_THREADS + 1), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_GetThreadCount(), 1);
    // Zero is accepted, unlike -1, and is read back as a usable count rather than as 0. The exact
    // number depends on the machine, so only its range is checked.
    ASSERT_EQ(Zo_SetThreadCount(0), RC_SUCCESS);
    EXPECT_GE(Zo_GetThreadCount(), 1);
    EXPECT_LE(Zo_GetThreadCount(), ZO_MAX_THREADS);
    ASSERT_EQ(Zo_SetThreadCount(5), RC_SUCCESS);
    int32_t other = 0;
    // The new thread must see 1, not the 5 just set here. Joining before `other` is read makes the
    // plain int sufficient.
    std::thread([&] { other = Zo_GetThreadCount(); }).join();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(Zo_GetThreadCount(), 5);
    EXPECT_EQ(qx::bandCount(1000, 1), 1) << "too little work for threads";
    // With enough work per row the thread count is the limit: 1000 rows would allow 62 bands of
    // 16, but only 5 threads are set.
    EXPECT_EQ(qx::bandCount(1000, 4096), 5);
    // Here the row floor is the limit: 40 / 16 gives 2 bands, below the 5 threads.
    EXPECT_EQ(qx::bandCount(40, 1 << 20), 2) << "bands of at least 16 rows";
    {
        // With a floor of 4 rows, 40 rows would allow 10 bands and are held to 5 by the thread
        // count, while 12 rows give 3. Work of 1 per row no longer forces a single band.
        qxtest::SmallBands small(4);
        EXPECT_EQ(qx::bandCount(40, 1), 5);
        EXPECT_EQ(qx::bandCount(12, 1), 3);
    }
    EXPECT_EQ(qx::bandCount(40, 1), 1) << "floors restored";
}

// Runs `rows` rows in `bands` bands, each row counted; checks that every row
// ran once and that steps came from this thread, one per row.
void runAndCheck(int32_t rows, int32_t bands) {
    // The counters are atomic because bands may run on different threads, and a row handed out
    // twice has to show as 2 rather than be lost in a race.
    std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
    const auto caller = std::this_thread::get_id();
    int32_t steps = 0;
    // Plain variables will do for `steps` and `elsewhere` because progress is expected on the
    // calling thread alone. The |= keeps one stray step visible after later correct ones.
    bool elsewhere = false;
    const int rc = qx::runBandsWith(
        [&] {
            elsewhere |= std::this_thread::get_id() != caller;
            ++steps;
            return RC_SUCCESS;
        },
        rows, bands,
        [&](int32_t, int32_t first, int32_t last, qx::BandTicket &ticket) {
            for (int32_t y = first; y < last; ++y) {
                seen[static_cast<size_t>(y)].fetch_add(1);
                // A result other than RC_SUCCESS ends the band at once and is handed back
                // unchanged. A progress callback may refuse with 0, so results are compared with
                // RC_SUCCESS and not tested as true or false.
                const int r = ticket.rowDone();
                if (r != RC_SUCCESS) return r;
            }
            return RC_SUCCESS;
        });
    // A failed ASSERT leaves only this function. The caller carries on with its next run unless it
    // looks for failures itself.
    ASSERT_EQ(rc, RC_SUCCESS);
    EXPECT_EQ(steps, rows);
    EXPECT_FALSE(elsewhere);
    for (int32_t y = 0; y < rows; ++y) ASSERT_EQ(seen[static_cast<size_t>(y)].load(), 1) << y;
}

// The combinations include 1 and 3 rows in up to 16 bands, so more bands than rows must work too,
// without a row being repeated or skipped.
TEST(Bands, EveryRowOnceAndEveryStepOnTheCaller) {
    for (int32_t rows : {1, 3, 64, 1000})
        for (int32_t bands : {1, 2, 3, 5, 16}) {
            SCOPED_TRACE(::testing::Message() << rows << " rows, " << bands << " bands");
            runAndCheck(rows, bands);
        }
}

TEST(Bands, NestedRunsAndManyCallersFinish) {
    // A run started from a progress step, as a callback calling another
    // operation would, while the outer bands hold helpers.
    int nested = 0;
    const int rc = qx::runBandsWith(
        [&] {
            // Only the first three of the 300 steps start an inner run, but `nested` goes on
            // counting. The inner run takes this thread as its caller, so its own steps must
            // arrive here as well.
            if (nested++ < 3) runAndCheck(200, 4);
            return RC_SUCCESS;
        },
        300, 4, [](int32_t, int32_t first, int32_t last, qx::BandTicket &t) {
            for (int32_t y = first; y < last; ++y) {
                const int r = t.rowDone();
                if (r != RC_SUCCESS) return r;
            }
            return RC_SUCCESS;
        });
    EXPECT_EQ(rc, RC_SUCCESS);
    // Twelve threads make 20 runs each, 240 in all, competing for helpers. A run that waited for a
    // helper it could not get would show up as a hang, not as a failed check.
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 12; ++i)
        callers.emplace_back([&] {
            for (int k = 0; k < 20; ++k) {
                runAndCheck(97, 6);
                // HasFailure looks at the whole test, so one failure is counted again by later
                // runs and by other threads. The total therefore only tells zero from not zero.
                if (::testing::Test::HasFailure()) failures.fetch_add(1);
            }
        });
    for (std::thread &t : callers) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Bands storing rows through one processor give the bitmap a single thread
// gives, for every depth the direct copies handle and for a mask region.
TEST(Bands, RowsStoredFromBandsMatchOneThread) {
    for (int32_t bits : {0, 16, 24, 32}) {
        for (bool mask : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "bits " << bits << (mask ? " mask" : " rect"));
            auto build = [&](qxtest::Bitmap &b) {
                // The multiplier spreads the value over all four bytes so that channels differ: x
                // = 1, y = 0 gives 7 * 0x01030507 = 0x07152331. Swapped channels or rows would
                // then be noticed.
                b.fillWith([](int32_t x, int32_t y) { return uint32_t(x * 7 + y * 131) * 0x01030507u; });
                if (mask) {
                    std::vector<uint8_t> m(static_cast<size_t>(b.width() * b.height()));
                    // Bit 7 of the product gives an irregular mask, starting 0, 1, 0, 0, 1, so a
                    // row breaks into many short spans instead of one.
                    for (size_t i = 0; i < m.size(); ++i) m[i] = (i * 2654435761u >> 7) & 1;
                    ASSERT_EQ(Zo_SetBitmapRegionMask(b.desc(), m.data(), b.width()), RC_SUCCESS);
                } else {
                    // The rectangle stays clear of all four edges of the 45 by 67 bitmap, which
                    // leaves rows and columns that must keep their old bytes.
                    const ZoRect r{3, 2, 40, 60};
                    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &r), RC_SUCCESS);
                }
            };
            auto invert = [&](qxtest::Bitmap &b, int32_t bands) {
                qx::RowProcessorScope p;
                // The bands below cover the full height, not just the region's rows, so the
                // processor has to be opened for the whole bitmap.
                ASSERT_EQ(p.open(b.desc(), qx::RowWholeBitmap), RC_SUCCESS);
                ASSERT_EQ(qx::RowProcessorBegin(p.get()), RC_SUCCESS);
                // The processor is shared, but each band has its own row buffer and span list,
                // picked by band number. Sharing either would let two bands overwrite each other's
                // row in progress.
                std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(bands));
                std::vector<int32_t *> spans(static_cast<size_t>(bands));
                for (int32_t k = 0; k < bands; ++k) {
                    rows[size_t(k)].resize(qx::RowProcessorRowBytes(p.get()));
                    spans[size_t(k)] = qx::RowProcessorAllocSpans(p.get());
                }
                const int rc = qx::runBands(
                    p->Progress, b.height(), bands,
                    [&](int32_t band, int32_t first, int32_t last, qx::BandTicket &t) {
                        uint8_t *row = rows[size_t(band)].data();
                        for (int32_t y = first; y < last; ++y) {
                            qx::RowProcessorReadRow(p.get(), row, y, nullptr, nullptr);
                            // The full row is inverted, including pixels outside the region. Since
                            // no spans are passed to the store, the region clipping has to keep
                            // those pixels out of the bitmap.
                            for (uint8_t &v : rows[size_t(band)]) v = uint8_t(~v);
                            qx::RowProcessorStoreRow(p.get(), row, y, nullptr, 0, spans[size_t(band)]);
                            const int r = t.rowDone();
                            if (r != RC_SUCCESS) return r;
                        }
                        return RC_SUCCESS;
                    });
                // The spans are raw allocations, so they are freed before the ASSERT on `rc`,
                // which would leave the lambda and leak them.
                for (int32_t *s : spans) Zo_FreeMemory(s);
                ASSERT_EQ(rc, RC_SUCCESS);
            };
            qxtest::Bitmap one(45, 67, bits), many(45, 67, bits);
            build(one);
            build(many);
            invert(one, 1);
            invert(many, 5);
            // Whole rows are compared, so a pixel stored outside the region by only one of the two
            // runs fails as well.
            for (int32_t y = 0; y < one.height(); ++y) ASSERT_EQ(one.row(y), many.row(y)) << y;
        }
    }
}

}  // namespace
