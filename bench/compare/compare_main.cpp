// qximg_compare: times qximg's operations beside OpenCV, libvips and
// Leptonica on the same generated inputs, single-threaded, and prints one
// table (or JSON). Runs for minutes at full size, seconds with --quick.
#include <opencv2/core.hpp>

#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inputs.h"
#include "peer_vips.h"
#include "suites.h"

namespace {

void usage() {
    std::fputs(
        "usage: qximg_compare [--quick] [--json] [--runs N] [--filter TEXT]\n"
        "  --quick        small inputs and 3 runs (a smoke test)\n"
        "  --json         print JSON instead of the table\n"
        "  --runs N       timed runs per measurement after one warm-up (default 7)\n"
        "  --filter TEXT  only operations whose name contains TEXT\n",
        stderr);
}

bool parse(int argc, char **argv, cmp::Options &options) {
    bool runsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            options.quick = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--runs" && i + 1 < argc) {
            options.runs = std::atoi(argv[++i]);
            runsGiven = true;
            if (options.runs < 1) return false;
        } else if (a == "--filter" && i + 1 < argc) {
            options.filter = argv[++i];
        } else {
            return false;
        }
    }
    if (options.quick && !runsGiven) options.runs = 3;
    return true;
}

void addMemcpy(const cmp::Context &context, const char *input, double pixels, size_t bytes,
               double ms) {
    cmp::Row row{"memcpy (same bytes)", input};
    row.qximgMs = ms;
    row.pixels = pixels;
    row.exact = std::to_string(bytes) + " bytes";
    context.add(row);
}

}  // namespace

int main(int argc, char **argv) {
    cmp::Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    cv::setNumThreads(1);
    setMsgSeverity(L_SEVERITY_ERROR);
    if (!cmp::vipsStart(argv[0])) {
        std::fputs("qximg_compare: libvips did not start\n", stderr);
        return 2;
    }
    Zo_SetProgressCallback(nullptr);

    const int32_t side = options.quick ? 512 : 4096;
    const int32_t pageWidth = options.quick ? 620 : 2480, pageHeight = options.quick ? 877 : 3508;
    cmp::Inputs inputs;
    inputs.gray = cmp::makePhoto(side, side, 1, 11);
    inputs.colour = cmp::makePhoto(side, side, 3, 23);
    inputs.pageInk = cmp::makePageInk(pageWidth, pageHeight, 2, 37);
    inputs.pageGray = cmp::renderPageGray(inputs.pageInk);

    std::fprintf(stderr,
                 "qximg_compare: gray and 24-bit %dx%d, page %dx%d (1-bit and 8-bit), median of "
                 "%d runs after a warm-up, one thread\n",
                 side, side, pageWidth, pageHeight, options.runs);
    cmp::Report report;
    cmp::Context context{inputs, options, report};
    int status = 0;
    try {
        if (context.selected("memcpy")) {
            const size_t pageBytes1 = static_cast<size_t>((pageWidth + 31) / 32 * 4) * pageHeight;
            const struct {
                const char *name;
                double pixels;
                size_t bytes;
            } sizes[] = {
                {"gray", inputs.gray.pixelCount(), inputs.gray.pixels.size()},
                {"24-bit", inputs.colour.pixelCount(), inputs.colour.pixels.size()},
                {"page 1-bit", inputs.pageInk.pixelCount(), pageBytes1},
                {"page 8-bit", inputs.pageGray.pixelCount(), inputs.pageGray.pixels.size()},
            };
            for (const auto &s : sizes)
                addMemcpy(context, s.name, s.pixels, s.bytes, cmp::timeMemcpy(options.runs, s.bytes));
        }
        cmp::runPointSuite(context);
        cmp::runHistogramSuite(context);
        cmp::runFilterSuite(context);
        cmp::runRankSuite(context);
        cmp::runDocumentSuite(context);
        cmp::runPlanesSuite(context);
    } catch (const cv::Exception &e) {
        std::fprintf(stderr, "qximg_compare: OpenCV failed: %s\n", e.what());
        status = 2;
    }

    if (options.json)
        report.printJson(stdout);
    else
        report.printTable(stdout);
    cmp::vipsStop();
    if (status != 0) return status;
    if (report.anyMismatch() || report.anyFailure()) {
        std::fputs("qximg_compare: some outputs that should be equal are not, or an operation "
                   "failed (see the exact column)\n",
                   stderr);
        return 1;
    }
    return 0;
}
