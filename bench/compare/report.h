// The rows of the side-by-side table and their two renderings: an aligned
// markdown table for people and JSON for machines. Printing is linear in the
// rows.
#ifndef QXIMG_COMPARE_REPORT_H
#define QXIMG_COMPARE_REPORT_H

#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace cmp {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct Row {
    Row(std::string op, std::string in) : operation(std::move(op)), input(std::move(in)) {}

    std::string operation;
    std::string input;
    std::string size;          // the input size's name (16m, 1m, ...), or "threads"
    int threads = 0;           // qximg's thread count in the threads table; 0: one, the other tables
    double qximgMs = kNone;
    std::string peer;          // empty: no peer
    double peerMs = kNone;
    double pixels = 0;         // for Mpixel/s
    double memcpyMs = kNone;   // set for point operations: their rate against memcpy
    std::string exact;         // what the equality check found
    bool mismatch = false;     // outputs meant to be equal were not
    bool failed = false;       // an operation did not succeed
};

class Report {
public:
    void add(Row row);
    void printTable(std::FILE *out) const;
    void printJson(std::FILE *out) const;
    bool anyMismatch() const;
    bool anyFailure() const;
    const std::vector<Row> &rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

// Text for the exact column: "yes" or "NO: n of m differ".
std::string equalText(long long differ, long long total);

}  // namespace cmp

#endif
