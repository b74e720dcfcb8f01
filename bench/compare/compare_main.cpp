// qximg_compare: times qximg's operations beside OpenCV, libvips and
// Leptonica on the same generated inputs, single-threaded, and prints one
// table per input size; with --threads also the threads table (qximg at 1
// to all threads, the peers at their default threading); or JSON. Runs for
// minutes at full size, seconds with --quick.
#include <opencv2/core.hpp>

#include <leptonica/allheaders.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "inputs.h"
#include "peer_vips.h"
#include "qxkrn_threads.h"
#include "suites.h"
#include "threads_table.h"

namespace {

// The photo sizes of the table: 16m is the default one, the only one that
// also carries the A4 page rows.
struct PhotoSize {
    const char *name;
    int32_t width, height;
};
constexpr PhotoSize kSizes[] = {
    {"1m", 1024, 1024}, {"thin", 16384, 64}, {"tall", 64, 16384}, {"16m", 4096, 4096}, {"64m", 8192, 8192},
};

void usage() {
    std::fputs(
        "usage: qximg_compare [--quick] [--json] [--runs N] [--filter TEXT] [--size LIST]\n"
        "                     [--threads | --threads-only]\n"
        "  --quick        small inputs and 3 runs (a smoke test)\n"
        "  --json         print JSON instead of the tables\n"
        "  --runs N       timed runs per measurement after one warm-up (default 7)\n"
        "  --filter TEXT  only operations whose name contains TEXT (or any of TEXT,TEXT...)\n"
        "  --size LIST    photo sizes, comma-separated, one table each: 1m (1024 x 1024),\n"
        "                 thin (16384 x 64), tall (64 x 16384), 16m (4096 x 4096, the\n"
        "                 default, with the A4 page rows), 64m (8192 x 8192), or all\n"
        "                 (--sizes is the same option)\n"
        "  --threads      also the threads table: the compute-bound operations at 16 Mpx,\n"
        "                 qximg at 1, 2, 4, 8 and all threads (those the machine has), the\n"
        "                 peers at their default threading\n"
        "  --threads-only the threads table alone\n",
        stderr);
}

// Appends the sizes named in a comma-separated list; false on an unknown name.
bool parseSizes(const std::string &list, std::vector<PhotoSize> &sizes) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        bool known = false;
        for (const PhotoSize &size : kSizes) {
            if (name == "all" || name == size.name) {
                sizes.push_back(size);
                known = true;
            }
        }
        if (!known) return false;
        start = comma + 1;
    }
    return true;
}

struct Tables {
    bool sizes = true;
    bool threads = false;
};

bool parse(int argc, char **argv, cmp::Options &options, std::vector<PhotoSize> &sizes, Tables &tables) {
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
        } else if ((a == "--size" || a == "--sizes") && i + 1 < argc) {
            if (!parseSizes(argv[++i], sizes)) return false;
        } else if (a == "--threads") {
            tables.threads = true;
        } else if (a == "--threads-only") {
            tables.threads = true;
            tables.sizes = false;
        } else {
            return false;
        }
    }
    if (options.quick && !runsGiven) options.runs = 3;
    if (sizes.empty() && tables.sizes) sizes.push_back(kSizes[3]);
    if (!tables.sizes) sizes.clear();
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

// One table: the suites on photos of one size (and the page rows with 16m).
// The photo dimensions of a size: an eighth of each side with --quick.
PhotoSize scaled(const PhotoSize &size, bool quick) {
    const int32_t scale = quick ? 8 : 1;
    return {size.name, std::max(size.width / scale, 1), std::max(size.height / scale, 1)};
}

int runSize(const cmp::Options &options, const PhotoSize &size, cmp::Report &report) {
    const int32_t width = scaled(size, options.quick).width, height = scaled(size, options.quick).height;
    const bool page = std::string(size.name) == "16m";
    const int32_t pageWidth = options.quick ? 620 : 2480, pageHeight = options.quick ? 877 : 3508;
    cmp::Inputs inputs;
    inputs.gray = cmp::makePhoto(width, height, 1, 11);
    inputs.colour = cmp::makePhoto(width, height, 3, 23);
    if (page) {
        inputs.pageInk = cmp::makePageInk(pageWidth, pageHeight, 2, 37);
        inputs.pageGray = cmp::renderPageGray(inputs.pageInk);
    }
    std::fprintf(stderr,
                 "qximg_compare: size %s, gray and 24-bit %dx%d%s, median of %d runs after a "
                 "warm-up, one thread\n",
                 size.name, width, height,
                 page ? (", page " + std::to_string(pageWidth) + "x" + std::to_string(pageHeight) +
                         " (1-bit and 8-bit)").c_str()
                      : "",
                 options.runs);
    cmp::Context context{inputs, options, report, size.name};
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
            for (const auto &s : sizes) {
                if (s.pixels == 0) continue;
                addMemcpy(context, s.name, s.pixels, s.bytes, cmp::timeMemcpy(options.runs, s.bytes));
            }
        }
        cmp::runPointSuite(context);
        cmp::runHistogramSuite(context);
        cmp::runFilterSuite(context);
        cmp::runRankSuite(context);
        if (page) cmp::runDocumentSuite(context);
        cmp::runPlanesSuite(context);
    } catch (const cv::Exception &e) {
        std::fprintf(stderr, "qximg_compare: OpenCV failed: %s\n", e.what());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    cmp::Options options;
    std::vector<PhotoSize> sizes;
    Tables tables;
    if (!parse(argc, argv, options, sizes, tables)) {
        usage();
        return 2;
    }
    // Fixed allocator thresholds, the same for qximg's small blocks and the
    // peers' buffers whatever ran before: blocks up to 32 MB come from the
    // heap and are reused once touched (it is never trimmed), larger ones are
    // fresh mappings every time. By default the mapping threshold grows with
    // each large block freed, so a row reused touched memory or faulted in
    // fresh pages depending on which rows ran before it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    cmp::PeerThreading peers;
    peers.openCvThreads = cv::getNumThreads();
    cv::setNumThreads(1);
    setMsgSeverity(L_SEVERITY_ERROR);
    if (!cmp::vipsStart(argv[0])) {
        std::fputs("qximg_compare: libvips did not start\n", stderr);
        return 2;
    }
    peers.vipsConcurrency = cmp::vipsDefaultConcurrency();
    Zo_SetProgressCallback(nullptr);
    // The library's count for "every processor": the last column of the
    // threads table.
    Zo_SetThreadCount(0);
    const int32_t online = Zo_GetThreadCount();
    Zo_SetThreadCount(1);

    std::vector<cmp::Report> reports(sizes.size());
    int status = 0;
    for (size_t i = 0; i < sizes.size() && status == 0; ++i) status = runSize(options, sizes[i], reports[i]);
    const PhotoSize threadSize = scaled(kSizes[3], options.quick);
    cmp::ThreadReport threads(cmp::threadCounts(online), online, peers,
                              std::to_string(threadSize.width) + " × " + std::to_string(threadSize.height) +
                                  " photos and the A4 page at 300 dpi");
    if (tables.threads && status == 0) {
        try {
            cmp::runThreadsTable(options, peers, threads);
        } catch (const cv::Exception &e) {
            std::fprintf(stderr, "qximg_compare: OpenCV failed: %s\n", e.what());
            status = 2;
        }
    }

    cmp::Report all;
    for (const cmp::Report &report : reports)
        for (const cmp::Row &row : report.rows()) all.add(row);
    threads.appendRows(all);
    if (options.json) {
        all.printJson(stdout);
    } else {
        for (size_t i = 0; i < reports.size(); ++i) {
            // The default single table prints as it always has.
            if (reports.size() > 1 || std::string(sizes[i].name) != "16m") {
                const PhotoSize shown = scaled(sizes[i], options.quick);
                std::printf("%s### %s: %d × %d\n\n", i > 0 ? "\n" : "", shown.name, shown.width,
                            shown.height);
            }
            reports[i].printTable(stdout);
        }
        if (tables.threads) {
            if (!reports.empty()) std::printf("\n");
            threads.printTable(stdout);
        }
    }
    cmp::vipsStop();
    if (status != 0) return status;
    if (all.anyMismatch() || all.anyFailure()) {
        std::fputs("qximg_compare: some outputs that should be equal are not, or an operation "
                   "failed (see the exact column)\n",
                   stderr);
        return 1;
    }
    return 0;
}
