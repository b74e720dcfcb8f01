// The threads table as markdown (one column per thread count, each time
// with its speed-up over one thread) and as JSON rows. Linear in the rows.
#include <algorithm>
#include <cmath>

#include "threads_table.h"

namespace cmp {
namespace {

// Lays out the threads table and flattens it into report rows. Rows gather in rows_ through add;
// printTable first builds every cell as text, then measures the columns, then writes, because a
// column's width depends on all its cells. The times of a row run parallel to counts_, so index k
// means the same thread count in both.
std::string fixed(double v, int decimals) {
    if (std::isnan(v) || std::isinf(v)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Gives small times more decimals: 0.4567 prints as 0.457, 12.344 as 12.34 and 250.26 as 250.3.
std::string ms(double v) { return fixed(v, v < 1 ? 3 : v < 100 ? 2 : 1); }

size_t columns(const std::string &s) {
    size_t n = 0;
    // Counts the bytes that start a UTF-8 character and skips continuation bytes. "2.00×" has six
    // bytes but five columns, so padding by byte length would misalign it.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::vector<int32_t> threadCounts(int32_t online) {
    std::vector<int32_t> counts;
    for (int32_t n : {1, 2, 4, 8})
        if (n <= online) counts.push_back(n);
    // Ends the list with the full processor count: 6 gives 1, 2, 4, 6, while 8 gives 1, 2, 4, 8
    // without a repeat. online must be at least 1, since back() needs an element.
    if (counts.back() != online) counts.push_back(online);
    return counts;
}

void ThreadReport::add(ThreadRow row) { rows_.push_back(std::move(row)); }

bool ThreadReport::anyMismatch() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const ThreadRow &r) { return r.mismatch; });
}

bool ThreadReport::anyFailure() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const ThreadRow &r) { return r.failed; });
}

void ThreadReport::printTable(std::FILE *out) const {
    std::fprintf(out,
                 "### threads: %s; %d processors available to the process\n\n"
                 "qximg at 1 to %d threads (ms, and × the speed of one thread); peers at their defaults "
                 "(OpenCV %d threads, libvips concurrency %d, Leptonica one thread); peer/qximg at %d "
                 "threads.\n\n",
                 inputs_.c_str(), online_, counts_.back(), peers_.openCvThreads, peers_.vipsConcurrency,
                 counts_.back());
    std::vector<std::string> head = {"operation", "input"};
    for (int32_t n : counts_) head.push_back(std::to_string(n) + (n == 1 ? " thread" : " threads"));
    const size_t firstPeer = head.size();
    head.insert(head.end(), {"peer", "peer ms", "peer/qximg", "same bits"});
    std::vector<std::vector<std::string>> cells;
    for (const ThreadRow &r : rows_) {
        std::vector<std::string> row = {r.operation, r.input};
        for (size_t k = 0; k < counts_.size(); ++k) {
            const double t = k < r.qximgMs.size() ? r.qximgMs[k] : kNone;
            if (r.failed) {
                row.push_back("FAILED");
            } else if (k == 0) {
                row.push_back(ms(t));
            } else {
                // Speed-up is the one-thread time over this one: 100 ms falling to 25 ms prints as
                // 25.00 (4.00×).
                row.push_back(ms(t) + " (" + fixed(r.qximgMs[0] / t, 2) + "×)");
            }
        }
        row.push_back(r.peer);
        row.push_back(ms(r.peerMs));
        // Uses the time at the highest thread count, so a value above 1 means qximg was faster
        // there.
        row.push_back(r.qximgMs.empty() ? "" : fixed(r.peerMs / r.qximgMs.back(), 2));
        row.push_back(r.same);
        cells.push_back(std::move(row));
    }
    std::vector<size_t> width(head.size());
    for (size_t c = 0; c < head.size(); ++c) {
        width[c] = columns(head[c]);
        for (const auto &row : cells) width[c] = std::max(width[c], columns(row[c]));
    }
    // Numbers align right, names left. With two thread counts firstPeer is 4, so columns 2, 3, 5
    // and 6 are on the right.
    const auto right = [&](size_t c) { return (c >= 2 && c < firstPeer) || c == firstPeer + 1 || c == firstPeer + 2; };
    const auto line = [&](const std::vector<std::string> &row) {
        std::fputs("|", out);
        for (size_t c = 0; c < row.size(); ++c) {
            const std::string pad(width[c] - columns(row[c]), ' ');
            std::fprintf(out, " %s%s%s |", right(c) ? pad.c_str() : "", row[c].c_str(), right(c) ? "" : pad.c_str());
        }
        std::fputs("\n", out);
    };
    line(head);
    std::fputs("|", out);
    // Each rule is width + 2 characters, matching the cell with its two spaces; a closing colon is
    // markdown's mark for right alignment.
    for (size_t c = 0; c < head.size(); ++c)
        std::fprintf(out, "%s%s|", std::string(width[c] + 1, '-').c_str(), right(c) ? ":" : "-");
    std::fputs("\n", out);
    for (const auto &row : cells) line(row);
}

void ThreadReport::appendRows(Report &report) const {
    for (const ThreadRow &r : rows_) {
        // One report row per timed count, with the peer's single time repeated on each.
        for (size_t k = 0; k < counts_.size() && k < r.qximgMs.size(); ++k) {
            Row row{r.operation, r.input};
            row.size = "threads";
            row.threads = counts_[k];
            row.qximgMs = r.qximgMs[k];
            row.pixels = r.pixels;
            row.peer = r.peer;
            row.peerMs = r.peerMs;
            row.exact = r.same;
            row.mismatch = r.mismatch;
            row.failed = r.failed;
            report.add(std::move(row));
        }
    }
}

}  // namespace cmp
