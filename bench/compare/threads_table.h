// The threads table: compute-bound operations at 16 Mpx with qximg at 1, 2,
// 4, 8 and all of the machine's threads (as many of those as it has), each
// peer with its own default threading, and whether every count gave the
// same bits; then a banded memcpy of each input's bytes on the same counts.
// Running it costs about twice the single-thread time of each row per timed
// run; printing is linear in the rows.
#ifndef QXIMG_COMPARE_THREADS_TABLE_H
#define QXIMG_COMPARE_THREADS_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

#include "report.h"
#include "suites.h"

namespace cmp {

// What the peers use by default, read before the single-thread tables
// pinned them to one thread.
struct PeerThreading {
    int openCvThreads = 1;     // cv::getNumThreads()
    int vipsConcurrency = 1;   // vips_concurrency_get()
};

struct ThreadRow {
    std::string operation, input;
    std::vector<double> qximgMs;  // one per count of the table
    double pixels = 0;
    std::string peer;             // empty: no peer
    double peerMs = kNone;
    std::string same;             // "yes", or which counts gave other bits
    bool mismatch = false, failed = false;
};

class ThreadReport {
public:
    ThreadReport(std::vector<int32_t> counts, int32_t online, PeerThreading peers, std::string inputs)
        : counts_(std::move(counts)), online_(online), peers_(peers), inputs_(std::move(inputs)) {}
    const std::vector<int32_t> &counts() const { return counts_; }
    void add(ThreadRow row);
    void printTable(std::FILE *out) const;
    // One row per count (its `threads` set) for the JSON output.
    void appendRows(Report &report) const;
    bool anyMismatch() const;
    bool anyFailure() const;

private:
    std::vector<int32_t> counts_;
    int32_t online_;
    PeerThreading peers_;
    std::string inputs_;
    std::vector<ThreadRow> rows_;
};

// The thread counts of the table on a machine with `online` processors:
// 1, 2, 4, 8 up to it, and `online` itself.
std::vector<int32_t> threadCounts(int32_t online);

// Times every case; the peers run at their defaults for the length of the
// call and go back to one thread after it.
void runThreadsTable(const Options &options, const PeerThreading &peers, ThreadReport &report);

}  // namespace cmp

#endif
