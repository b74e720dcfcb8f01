// PNG writing: the whole-image libdeflate encoder against the row-by-row
// libpng one, alone on a 1-bit A4 page, an 8-bit gray A4 page and a 24-bit
// photo (bytes written as a counter), and inside `batch --jobs 4 deskew +
// despeckle` over 24 generated pages (pages per second). The batch runs
// in-process through runBatch with its output on /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/command_line.h"
#include "io/depth.h"
#include "io/formats.h"
#include "qximg.h"
#include "sample/page.h"

namespace {

using qxtool::Image;
using qxtool::PngEncoder;
using qxtool::PngOptions;

enum Kind { kPage1, kPageGray, kPhoto };

// The three images, made once.
const Image &image(int kind) {
    static Image images[3];
    static bool made = false;
    if (!made) {
        made = true;
        qxtool::PageSpec spec;
        qxtool::makeSamplePage(spec, images[kPage1]);
        // Gray: the page at 8 bits, edges softened as a scanner's are.
        qxtool::makeSamplePage(spec, images[kPageGray]);
        qxtool::changeDepth(images[kPageGray], 8, {}, "gray page");
        Zo_AverageFilterBitmap(images[kPageGray].desc(), 3);
        const std::string coffee = std::string(QXIMG_SHARED_DATA) + "/skimage_coffee.png";
        if (!qxtool::readImage(coffee, images[kPhoto]).ok()) {
            // Without the shared photos: smooth gradients with noise.
            images[kPhoto].make(600, 400, 24, ZO_ORDER_RGB);
            std::vector<uint8_t> row(600 * 3);
            for (int32_t y = 0; y < 400; ++y) {
                for (int32_t x = 0; x < 600; ++x) {
                    row[3 * x] = static_cast<uint8_t>(x * 255 / 600);
                    row[3 * x + 1] = static_cast<uint8_t>(y * 255 / 400);
                    row[3 * x + 2] = static_cast<uint8_t>((x + y) & 255);
                }
                Zo_WriteBitmapRow(images[kPhoto].desc(), row.data(), y, static_cast<uint32_t>(row.size()));
            }
            Zo_AddBitmapNoise(images[kPhoto].desc(), 20, 0);
        }
    }
    return images[kind];
}

// Args: image kind, encoder (0 libdeflate, 1 libpng), compression level.
void BM_PngEncode(benchmark::State &state) {
    const Image &im = image(static_cast<int>(state.range(0)));
    const PngOptions options{static_cast<int>(state.range(2)),
                             state.range(1) == 0 ? PngEncoder::Deflate : PngEncoder::Libpng};
    const int fd = memfd_create("bench-png", MFD_CLOEXEC);
    long bytes = 0;
    for (auto _ : state) {
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("memfd");
        FILE *file = fdopen(dup(fd), "wb");
        const qxtool::Outcome r = qxtool::writePng(im, "bench.png", file, options);
        std::fclose(file);
        if (!r.ok()) state.SkipWithError(r.message.c_str());
        bytes = lseek(fd, 0, SEEK_END);
    }
    close(fd);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(im.width()) * im.height() / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::string(state.range(0) == kPage1 ? "1-bit A4 page" : state.range(0) == kPageGray ? "8-bit gray A4 page"
                                                                                                        : "24-bit photo") +
                   (state.range(1) == 0 ? ", libdeflate" : ", libpng"));
}
BENCHMARK(BM_PngEncode)
    ->ArgNames({"image", "libpng", "level"})
    ->ArgsProduct({{kPage1, kPageGray, kPhoto}, {1}, {6}})
    ->ArgsProduct({{kPage1, kPageGray, kPhoto}, {0}, {1, 4, 5, 6, 9}})
    ->Unit(benchmark::kMillisecond);

constexpr int kPages = 24;

// The pages as PNG files in a temporary folder, made once.
const std::string &pageFolder() {
    static std::string dir;
    if (dir.empty()) {
        char name[] = "/tmp/qximg-bench-files-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("bench_files: mkdtemp");
            std::exit(1);
        }
        dir = name;
        std::atexit([] { std::filesystem::remove_all(pageFolder()); });
        for (int i = 0; i < kPages; ++i) {
            qxtool::PageSpec spec;
            spec.angle = (i * 37) % 600 - 300;  // -3 to +3 degrees, some level
            spec.seed = static_cast<uint32_t>(i + 1);
            Image page;
            qxtool::makeSamplePage(spec, page);
            page.meta.dpiX = page.meta.dpiY = 300;
            qxtool::writeImage(page, dir + "/page" + std::to_string(i) + ".png", {});
        }
    }
    return dir;
}

// Args: encoder (0 libdeflate, 1 libpng), compression level.
void BM_Batch(benchmark::State &state) {
    const std::string &dir = pageFolder();
    std::vector<std::string> words{"qximg", "batch", "--jobs", "4", "--output-dir", dir + "/out",
                                   "deskew", "+", "despeckle"};
    for (int i = 0; i < kPages; ++i) words.push_back(dir + "/page" + std::to_string(i) + ".png");
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    const PngOptions before = qxtool::runPngOptions();
    qxtool::setRunPngOptions({static_cast<int>(state.range(1)),
                              state.range(0) == 0 ? PngEncoder::Deflate : PngEncoder::Libpng});
    // The batch's lines (deskew's notes, the summary) go to /dev/null.
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    for (auto _ : state) {
        qxtool::CommandLine line;
        qxtool::Outcome r = qxtool::splitCommandLine(static_cast<int>(argv.size()), argv.data(), line);
        if (r.ok()) r = qxtool::runBatch(line);
        if (!r.ok()) state.SkipWithError("batch failed");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    close(null);
    qxtool::setRunPngOptions(before);
    state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(state.range(0) == 0 ? "libdeflate" : "libpng");
}
BENCHMARK(BM_Batch)
    ->ArgNames({"libpng", "level"})
    ->Args({1, 6})
    ->ArgsProduct({{0}, {1, 3, 4, 5, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
