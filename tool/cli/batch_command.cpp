// qximg batch: one pipeline over many files, N at a time. Each file runs on
// a thread of its own, so it starts from a fresh noise seed and gives the
// same result as a single run. O(files x pipeline); the workers only hand
// out file numbers.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "io/memory_budget.h"

namespace qxtool {
namespace {

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withExtension(const std::string &name, const std::string &ext) {
    if (ext.empty()) return name;
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + ext;
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

Outcome makeFolder(const std::string &dir) {
    struct stat st{};
    if (stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? Outcome::success()
                                   : Outcome::usage(about("--output-dir " + dir, "is not a folder"));
    }
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        return Outcome::failed(about("--output-dir " + dir, std::strerror(errno)));
    }
    return Outcome::success();
}

}  // namespace

Outcome runBatch(CommandLine &line) {
    std::vector<Segment> segments = line.segments;
    segments[0].words.erase(segments[0].words.begin());  // "batch"
    const Globals &g = line.globals;
    if (g.outputDir.empty()) return Outcome::usage("batch: give --output-dir DIR for the outputs");
    if (!g.format.empty() && outputFormatOf("x." + g.format).format == FileFormat::Unknown) {
        return Outcome::usage(about("--format " + g.format, "give png, tif, jpg, pnm, pbm, pgm or ppm"));
    }
    Pipeline pipeline;
    std::vector<std::string> inputs;
    Outcome r = parsePipeline(segments, 1, SIZE_MAX, pipeline, inputs);
    if (!r.ok()) return r;

    std::vector<std::string> outputs;
    std::set<std::string> taken;
    for (const std::string &input : inputs) {
        const std::string out = g.outputDir + "/" + withExtension(baseName(input), g.format);
        r = checkOutputName(out);
        if (!r.ok()) return Outcome::usage(about(input, "its output " + out + " has no known extension; give --format"));
        if (!taken.insert(out).second) return Outcome::usage(about(input, "another input is also written to " + out));
        if (sameFile(input, out)) {
            return Outcome::usage(about(input, "would be overwritten; choose an --output-dir without the inputs"));
        }
        outputs.push_back(out);
    }
    r = makeFolder(g.outputDir);
    if (!r.ok()) return r;

    const size_t n = inputs.size();
    size_t jobs = g.jobs > 0 ? static_cast<size_t>(g.jobs) : std::thread::hardware_concurrency();
    jobs = std::max<size_t>(1, std::min(jobs, n));
    // Files start only when their expected peak fits beside the files at
    // work; one that can never fit is refused without being read.
    const uint64_t limit = g.memoryLimit != 0 ? g.memoryLimit : defaultMemoryLimit();
    MemoryBudget budget(limit);
    Workload work;
    std::vector<std::string> operations;
    for (const Step &step : pipeline.steps) operations.push_back(step.spec->name);
    work.extraCopies = copiesForSteps(operations);
    work.mask = g.mask;
    std::vector<Outcome> results(n, Outcome::cancelled());
    std::vector<std::vector<std::string>> reports(n);
    std::vector<size_t> pages(n, 0);
    std::atomic<size_t> next{0}, done{0};
    std::mutex drawing;
    auto worker = [&] {
        for (size_t i; (i = next++) < n;) {
            if (cancelRequested()) continue;
            const FileCost cost = estimateFile(inputs[i], work);
            Outcome fits = checkFits(inputs[i], cost, limit);
            if (!fits.ok()) {
                results[i] = std::move(fits);
                ++done;
                continue;
            }
            if (!budget.acquire(cost.bytes, cancelRequested)) continue;
            MemoryBudget::Hold hold(budget, cost.bytes);
            std::thread file([&, i] {
                registerProgress();
                try {
                    results[i] = processFile(pipeline, g, inputs[i], outputs[i], reports[i], pages[i]);
                } catch (const std::bad_alloc &) {
                    results[i] = Outcome::failed(about(inputs[i], "not enough memory"));
                }
            });
            file.join();
            const size_t finished = ++done;
            if (barEnabled()) {
                std::lock_guard lock(drawing);
                std::fprintf(stderr, "\rbatch: %zu of %zu files done", finished, n);
            }
        }
    };
    std::vector<std::thread> workers;
    for (size_t k = 0; k < jobs; ++k) workers.emplace_back(worker);
    for (std::thread &t : workers) t.join();
    if (barEnabled()) std::fprintf(stderr, "\r\033[K");

    size_t written = 0, failed = 0, cancelled = 0, pagesWritten = 0;
    for (size_t i = 0; i < n; ++i) {
        for (const std::string &report : reports[i]) std::printf("%s: %s\n", inputs[i].c_str(), report.c_str());
        if (results[i].ok()) {
            ++written;
            pagesWritten += pages[i];
        } else if (results[i].exit == Exit::Cancelled) {
            ++cancelled;
        } else {
            ++failed;
            std::fprintf(stderr, "qximg: %s\n", results[i].message.c_str());
        }
    }
    std::printf("batch: %zu file%s, %zu written (%zu page%s), %zu failed%s\n", n, n == 1 ? "" : "s", written,
                pagesWritten, pagesWritten == 1 ? "" : "s", failed,
                cancelled ? (", " + std::to_string(cancelled) + " cancelled").c_str() : "");
    std::fflush(stdout);
    if (cancelled > 0) return Outcome::cancelled();
    if (failed > 0) return Outcome{Exit::Failed, ""};
    return Outcome::success();
}

}  // namespace qxtool
