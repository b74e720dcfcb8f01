// The pairs of the side-by-side table, grouped as the module is: point
// operations, histograms, neighbourhood filters, document clean-up and colour
// planes. Each suite times qximg and its peers on the shared inputs, checks
// equality where it is meant to hold and adds its rows to the report.
#ifndef QXIMG_COMPARE_SUITES_H
#define QXIMG_COMPARE_SUITES_H

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "compare_image.h"
#include "qx_bitmap.h"
#include "report.h"
#include "timing.h"

namespace cmp {

struct Inputs {
    Image gray;      // 8-bit gray photo
    Image colour;    // 24-bit blue, green, red photo
    Image pageInk;   // 1 = ink
    Image pageGray;  // the page in 8-bit gray
};

struct Options {
    int runs = 7;
    bool quick = false;
    bool json = false;
    std::string filter;  // run only the operations whose name contains it (or one of a comma list)
};

// Whether --filter lets the operation run: it is one text or several
// separated by commas, any of which the name contains.
inline bool selectedBy(const Options &options, const std::string &operation) {
    if (options.filter.empty()) return true;
    size_t start = 0;
    while (start <= options.filter.size()) {
        const size_t comma = std::min(options.filter.find(',', start), options.filter.size());
        const std::string text = options.filter.substr(start, comma - start);
        if (!text.empty() && operation.find(text) != std::string::npos) return true;
        start = comma + 1;
    }
    return false;
}

struct Context {
    const Inputs &inputs;
    const Options &options;
    Report &report;
    std::string size;  // the photo size's name, carried by every row

    bool selected(const std::string &operation) const { return selectedBy(options, operation); }
    // Adds the row and echoes it to stderr, so a long run shows its progress.
    void add(Row row) const;
};

using QxOperation = std::function<int(BitmapDescriptor *)>;

// An in-place qximg operation that restores the input before every run; the
// bitmap holds the last result afterwards.
Contender qximgContender(QxBitmap &bitmap, const Image &input, const QxOperation &operation);
// A peer call that cannot fail (OpenCV reports errors by exception).
Contender peerContender(std::function<void()> run);
// memcpy of the image's bytes into target (sized here), the yardstick of the
// point operations, timed beside them.
Contender memcpyContender(const Image &image, std::vector<uint8_t> &target);

// The table's timing: qximg and its peers taking turns.
std::vector<Timing> timeTogether(const Context &context, const std::vector<Contender> &contenders);

// "yes" when the reference check passed, and the peer's own finding.
std::string exactText(long long qximgDiffer, const std::string &peerNote, long long total);

void runPointSuite(const Context &context);
void runHistogramSuite(const Context &context);
void runFilterSuite(const Context &context);
void runRankSuite(const Context &context);
void runDocumentSuite(const Context &context);
void runPlanesSuite(const Context &context);

}  // namespace cmp

#endif
