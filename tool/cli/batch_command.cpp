// qximg batch: one pipeline over many files, N at a time. Each file runs on
// a thread of its own, so it starts from a fresh noise seed and gives the
// same result as a single run; the run's threads are shared out between the
// files at work (jobs x threads per file stays within them, 1 at least).
// O(files x pipeline); the workers only hand out file numbers. With --dask ADDRESS the run is handed to the Python
// package's batch on that Dask cluster (the process becomes the interpreter).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/threads.h"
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

// The arguments as given on the command line, without the command word
// "batch" (the first word that is neither an option nor an option's value):
// the parsed command line has its clean-up words rewritten already.
bool givenArguments(const std::vector<std::string> &given, std::vector<std::string> &args) {
    std::vector<std::string> words = {"qximg"};
    words.insert(words.end(), given.begin(), given.end());
    bool commandSeen = false, plain = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string &w = words[i];
        const bool option = !plain && w.size() >= 2 && w[0] == '-' && (w[1] == '-' || w == "-q" || w == "-h");
        plain = plain || w == "--";
        if (!commandSeen && !option && w == "batch") {
            commandSeen = true;
            continue;
        }
        args.push_back(w);
        const bool switchOnly = w == "--" || w.find('=') != std::string::npos || w == "--quiet" || w == "-q" ||
                                w == "--help" || w == "-h" || w == "--keep-orientation" || w == "--version" ||
                                w == "--force" || w == "--measure" || w == "--fine" || w == "--trim" ||
                                w == "--dry-run" || w == "--binarize";
        if (option && !switchOnly && i + 1 < words.size()) args.push_back(words[++i]);
    }
    return commandSeen;
}

// Runs `argv` with standard output and error discarded; its exit status,
// or -1 when it could not start (errno set).
int quietStatus(const std::vector<std::string> &argv) {
    std::vector<char *> pointers;
    for (const std::string &a : argv) pointers.push_back(const_cast<char *>(a.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// batch --dask ADDRESS: execs $QXIMG_PYTHON (default /usr/bin/python3)
// -m qximg.batch with the batch's arguments as given; returns only on failure.
Outcome runOnCluster(const CommandLine &line) {
    const char *chosen = std::getenv("QXIMG_PYTHON");
    const std::string python = chosen != nullptr && *chosen != '\0' ? chosen : "/usr/bin/python3";
    std::vector<std::string> argv = {python, "-m", "qximg.batch"};
    if (!givenArguments(line.given, argv)) return Outcome::failed("batch --dask: no batch command among the arguments");
    const int imported = quietStatus({python, "-c", "import qximg.batch, distributed"});
    if (imported < 0) return Outcome::failed(about("batch --dask: " + python, std::strerror(errno)));
    if (imported != 0) {
        return Outcome::failed("batch --dask: " + python + " cannot import the qximg package and Dask's distributed "
                               "(make python installs qximg; QXIMG_PYTHON names another interpreter)");
    }
    std::vector<char *> pointers;
    for (std::string &a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    execv(pointers[0], pointers.data());
    return Outcome::failed(about("batch --dask: " + python, std::strerror(errno)));
}

bool wantsCluster(CommandLine &line) {
    for (const Segment &seg : line.segments)
        for (const auto &[flag, value] : seg.options)
            if (flag == "--dask") return true;
    return false;
}

}  // namespace

Outcome runBatch(CommandLine &line) {
    if (wantsCluster(line)) return runOnCluster(line);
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
    // By default one file at a time per thread of the run; a file's share of
    // the threads grows when there are fewer files than that.
    const int32_t threads = runThreads(g.threads);
    size_t jobs = g.jobs > 0 ? static_cast<size_t>(g.jobs) : static_cast<size_t>(threads);
    jobs = std::max<size_t>(1, std::min(jobs, n));
    const int32_t threadsEach = threadsPerJob(threads, jobs);
    // Files start only when their expected peak fits beside the files at
    // work; one that can never fit is refused without being read.
    const uint64_t limit = g.memoryLimit != 0 ? g.memoryLimit : defaultMemoryLimit();
    MemoryBudget budget(limit);
    Workload work;
    std::vector<std::string> operations;
    for (const Step &step : pipeline.steps) operations.push_back(step.spec->name);
    work.extraCopies = copiesForSteps(operations);
    work.planes = planesForSteps(operations);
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
                useThreads(threadsEach);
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
