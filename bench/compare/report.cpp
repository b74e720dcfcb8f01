// Renders the collected rows; ratios and rates are derived here so that the
// table and the JSON always agree. Linear in the rows.
#include "report.h"

#include <algorithm>
#include <cmath>

namespace cmp {
namespace {

std::string number(double v, int decimals) {
    // kNone is NaN and arithmetic carries it on, so a value derived from a missing time ends as a
    // blank cell without a test at the caller.
    if (std::isnan(v)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Three significant figures or so, without scientific notation.
std::string ms(double v) {
    if (std::isnan(v)) return "";
    // Decimals shrink as the value grows: 0.1234 gives 0.123, 12.344 gives 12.34 and 250.04 gives
    // 250.0.
    return number(v, v < 1 ? 3 : v < 100 ? 2 : 1);
}

// Above 1 means qximg took less time than the peer. A row without a peer time yields NaN here.
double ratio(const Row &r) { return r.peerMs / r.qximgMs; }
// Pixels per microsecond equal megapixels per second: 16,000,000 pixels in 8 ms give 16,000,000 /
// 8,000 = 2,000.
double mpixels(const Row &r) { return r.pixels / (r.qximgMs * 1000.0); }
double ofMemcpy(const Row &r) { return r.memcpyMs / r.qximgMs; }

std::string jsonText(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        // Quotes and backslashes would end or alter the JSON string, so each gets a backslash
        // before it; other bytes, those of UTF-8 included, pass unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string jsonNumber(double v) {
    // JSON has no notation for NaN or infinity, so missing times and a ratio over a zero time both
    // become null.
    if (std::isnan(v) || std::isinf(v)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Display width of UTF-8 text: continuation bytes take no column.
size_t columns(const std::string &s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx, which the mask reduces to 0x80. "3×3" is four
    // bytes, but × adds one column, so the result is 3.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

void Report::add(Row row) { rows_.push_back(std::move(row)); }

bool Report::anyMismatch() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row &r) { return r.mismatch; });
}

bool Report::anyFailure() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row &r) { return r.failed; });
}

void Report::printTable(std::FILE *out) const {
    const std::vector<std::string> head = {"operation", "input",      "qximg ms",
                                           "peer",      "peer ms",    "peer/qximg",
                                           "Mpixel/s",  "of memcpy",  "exact"};
    std::vector<std::vector<std::string>> cells;
    for (const Row &r : rows_) {
        cells.push_back({r.operation, r.input, r.failed ? "FAILED" : ms(r.qximgMs), r.peer,
                         ms(r.peerMs), number(ratio(r), 2), number(mpixels(r), 0),
                         number(ofMemcpy(r), 2), r.exact});
    }
    std::vector<size_t> width(head.size());
    for (size_t c = 0; c < head.size(); ++c) {
        width[c] = columns(head[c]);
        // Each row needs as many cells as the heading. Taking the maximum here also keeps the
        // unsigned subtraction for the padding from going below zero.
        for (const auto &row : cells) width[c] = std::max(width[c], columns(row[c]));
    }
    const auto line = [&](const std::vector<std::string> &row) {
        std::fputs("|", out);
        for (size_t c = 0; c < row.size(); ++c) {
            // The numeric columns are right-aligned. The separator row repeats this condition, so
            // change both together.
            const bool right = c == 2 || (c >= 4 && c <= 7);
            // The padding is built by hand because a printf field width counts bytes, which would
            // misalign text containing × or °.
            const std::string pad(width[c] - columns(row[c]), ' ');
            std::fprintf(out, " %s%s%s |", right ? pad.c_str() : "", row[c].c_str(),
                         right ? "" : pad.c_str());
        }
        std::fputs("\n", out);
    };
    line(head);
    std::fputs("|", out);
    for (size_t c = 0; c < head.size(); ++c) {
        const bool right = c == 2 || (c >= 4 && c <= 7);
        // The dashes and the final mark fill width + 2 characters, matching a cell with its two
        // spaces; a closing colon is markdown's sign for right alignment.
        std::fprintf(out, "%s%s|", std::string(width[c] + 1, '-').c_str(), right ? ":" : "-");
    }
    std::fputs("\n", out);
    for (const auto &row : cells) line(row);
}

void Report::printJson(std::FILE *out) const {
    std::fputs("[\n", out);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row &r = rows_[i];
        // The last argument leaves out the comma after the final row, since JSON forbids a
        // trailing one. A thread count of 0 is written as 1.
        std::fprintf(out,
                     "  {\"operation\": %s, \"input\": %s, \"size\": %s, \"threads\": %d, \"qximg_ms\": %s, \"peer\": %s, "
                     "\"peer_ms\": %s, \"ratio_peer_qximg\": %s, \"mpixel_per_s\": %s, "
                     "\"of_memcpy\": %s, \"exact\": %s, \"mismatch\": %s, \"failed\": %s}%s\n",
                     jsonText(r.operation).c_str(), jsonText(r.input).c_str(),
                     jsonText(r.size).c_str(), r.threads > 0 ? r.threads : 1, jsonNumber(r.qximgMs).c_str(),
                     r.peer.empty() ? "null" : jsonText(r.peer).c_str(),
                     jsonNumber(r.peerMs).c_str(), jsonNumber(ratio(r)).c_str(),
                     jsonNumber(mpixels(r)).c_str(), jsonNumber(ofMemcpy(r)).c_str(),
                     jsonText(r.exact).c_str(), r.mismatch ? "true" : "false",
                     r.failed ? "true" : "false", i + 1 < rows_.size() ? "," : "");
    }
    std::fputs("]\n", out);
}

std::string equalText(long long differ, long long total) {
    // A negative count stands for images that could not be compared sample by sample, so it has
    // its own text instead of a number.
    if (differ == 0) return "yes";
    if (differ < 0) return "NO: shapes differ";
    char text[96];
    std::snprintf(text, sizeof text, "NO: %lld of %lld differ", differ, total);
    return text;
}

}  // namespace cmp
