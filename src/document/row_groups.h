// Row bands whose rows are counted in groups: a band tells the runner once per
// group of rows instead of once per row, so that cheap rows on several
// threads do not all meet at one shared counter; the progress still takes
// one step per row, in order, on the calling thread. One band: groups of one
// row, exactly the runner's own reports. O(1) per row.
#pragma once

#include <algorithm>
#include <cstdint>

#include "frame/bands.h"

namespace qx {

struct RowGroups {
    int32_t bands, group;
    int32_t threads;  // threads taking the bands in turn (bands, or fewer)
};

// Threads as bandCount gives them and rows per group of about 64 KiB of work
// (1 to 64 rows), no more threads than groups; `perThread` bands a thread
// where the bands keep minRowsPerBand rows (bandsInTurn: bands that read
// rows beyond their own pay for them once a band), else one. One thread has
// one band with groups of one row.
inline RowGroups planRowGroups(int32_t rows, uint64_t workPerRow, int32_t perThread = 1,
                               int32_t minRowsPerBand = 1) {
    const int32_t threads = bandCount(rows, workPerRow);
    if (threads <= 1) return RowGroups{1, 1, 1};
    RowGroups plan{threads, 1, threads};
    plan.group = static_cast<int32_t>(
        std::clamp<uint64_t>((64u << 10) / std::max<uint64_t>(workPerRow, 1), 1, 64));
    const int32_t groups = (rows + plan.group - 1) / plan.group;
    plan.threads = std::min(threads, groups);
    if (plan.threads <= 1) return RowGroups{1, 1, 1};
    plan.bands = bandsInTurn(groups, plan.threads, perThread, (minRowsPerBand + plan.group - 1) / plan.group);
    return plan;
}

// Rows [first, last) of band `band` when `rows` rows go in groups of `group`.
inline BandRows groupBandRows(int32_t rows, int32_t bands, int32_t group, int32_t band) {
    const int32_t groups = (rows + group - 1) / group;
    const BandRows g = bandRows(groups, bands, band);
    return BandRows{g.first * group, std::min(g.last * group, rows)};
}

// Handed to a band's body in place of the runner's ticket: rowDone() after
// every row, passed on at the end of each group and of the band.
class GroupTicket {
public:
    GroupTicket(BandTicket &ticket, int32_t group, int32_t last)
        : ticket_(ticket), group_(group), last_(last) {}
    // The thread at work (BandTicket::thread).
    int32_t thread() const { return ticket_.thread(); }
    // Row y done: RC_SUCCESS, or what to return at once.
    int rowDone(int32_t y) {
        if (++held_ < group_ && y + 1 < last_) return RC_SUCCESS;
        held_ = 0;
        return ticket_.rowDone();
    }

private:
    BandTicket &ticket_;
    int32_t group_, last_, held_ = 0;
};

// runBandsSplit over groups: body(band, first, last, GroupTicket &) with
// [first, last) as groupBandRows gives them, on plan.threads threads;
// step() -> int once per row.
template <class Step, class Body>
int runRowGroups(Step &&step, int32_t rows, const RowGroups &plan, Body &&body) {
    const int32_t bands = plan.bands, group = plan.group;
    const int32_t groups = (rows + group - 1) / group;
    int32_t stepped = 0;
    auto steps = [&] {
        const int32_t n = std::min(group, rows - stepped);
        stepped += n;
        for (int32_t k = 0; k < n; ++k) {
            const int r = step();
            if (r != RC_SUCCESS) return r;
        }
        return RC_SUCCESS;
    };
    return runBandsSplit(steps, groups, plan.threads, bands,
                        [&](int32_t band, int32_t g0, int32_t g1, BandTicket &ticket) {
                            const int32_t first = g0 * group, last = std::min(g1 * group, rows);
                            GroupTicket grouped(ticket, group, last);
                            return body(band, first, last, grouped);
                        });
}

}  // namespace qx
