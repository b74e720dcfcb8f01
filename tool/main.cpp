// qximg: command-line front end of libqximg. Splits the command line, runs
// the subcommand, prints the one line that explains a failure and exits
// with 0, 1 (failure), 2 (usage) or 128 + the signal that cancelled it
// (130 SIGINT, 143 SIGTERM, 129 SIGHUP). O(arguments) here.
#include <malloc.h>

#include <cstdio>
#include <new>
#include <string>

#include "cli/cleanup_arguments.h"
#include "cli/cleanup_steps.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/threads.h"
#include "io/memory_budget.h"

using namespace qxtool;

namespace {

// Refuses up front an input whose header shows that the work on it cannot
// fit the memory limit (batch checks each of its files itself). Anything
// the check cannot make out is left to the command, which reports it.
Outcome checkMemory(const CommandLine &line) {
    const std::vector<std::string> &words = line.segments[0].words;
    const std::string &command = words[0];
    Workload work;
    std::string input;
    if (command == "convert" || command == "histogram") {
        if (words.size() >= 2) input = words[1];
    } else if (command == "separate") {
        if (words.size() >= 3) input = words[2];
        work.planes = 4;
    } else if (command != "info" && command != "merge" && command != "batch" && command != "sample") {
        Pipeline pipeline;
        std::vector<std::string> files;
        if (!parsePipeline(line.segments, 2, 2, pipeline, files).ok()) return Outcome::success();
        std::vector<std::string> operations;
        for (const Step &step : pipeline.steps) operations.push_back(step.spec->name);
        work.extraCopies = copiesForSteps(operations);
        work.planes = planesForSteps(operations);
        work.mask = line.globals.mask;
        input = files[0];
    }
    if (input.empty()) return Outcome::success();
    const uint64_t limit = line.globals.memoryLimit != 0 ? line.globals.memoryLimit : defaultMemoryLimit();
    return checkFits(input, estimateFile(input, work), limit);
}

Outcome dispatch(CommandLine &line) {
    std::vector<std::string> &words = line.segments[0].words;
    if (line.globals.version || (!words.empty() && words[0] == "version")) return runVersion(line);
    if (words.empty()) {
        if (line.globals.help) {
            printOverview();
            return Outcome::success();
        }
        return Outcome::usage("no operation given");
    }
    const std::string command = words[0];
    if (command == "help") {
        if (words.size() == 1) {
            printOverview();
            return Outcome::success();
        }
        if (printCommandHelp(words[1])) return Outcome::success();
        return Outcome::usage(about(words[1], "is not a command; see qximg --help"));
    }
    if (line.globals.help) {
        if (printCommandHelp(command)) return Outcome::success();
        return Outcome::usage(about(command, "is not a command; see qximg --help"));
    }
    Outcome fits = checkMemory(line);
    if (!fits.ok()) return fits;
    if (Outcome report; runCleanupReport(line, report)) return report;
    if (command == "info") return runInfo(line);
    if (command == "histogram") return runHistogram(line);
    if (command == "separate") return runSeparate(line);
    if (command == "merge") return runMerge(line);
    if (command == "batch") return runBatch(line);
    if (command == "sample") return runSample(line);
    return runPipeline(line);
}

}  // namespace

int main(int argc, char **argv) {
    // Blocks up to 32 MB (a 300 dpi page's bitmaps and rows) come from the
    // heap and are reused by the next page once touched, instead of fresh
    // pages faulted in for every page of a batch: by default the heap is
    // trimmed as blocks are freed and the mapping threshold moves with them.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    setUpCancel();
    registerProgress();
    CommandLine line;
    std::vector<std::string> words;
    Outcome r = normaliseCleanupArguments(argc, argv, words);
    std::vector<char *> args{argv[0]};
    for (std::string &w : words) args.push_back(w.data());
    if (r.ok()) r = splitCommandLine(static_cast<int>(args.size()), args.data(), line);
    line.given.assign(argv + 1, argv + argc);
    try {
        if (r.ok()) {
            enableBar(!line.globals.quiet);
            // The operations this thread runs use the run's threads (batch
            // sets its own threads' share).
            useThreads(runThreads(line.globals.threads));
            r = dispatch(line);
        }
    } catch (const std::bad_alloc &) {
        // Temporaries went with their owners on the way out.
        endBar();
        r = Outcome::failed("not enough memory");
    }
    std::fflush(stdout);
    if (r.exit == Exit::Cancelled) {
        // One line whatever was running: which signal, and what became of the output.
        const char *by = cancelSignalName();
        const bool batch = !line.segments.empty() && !line.segments[0].words.empty() &&
                           line.segments[0].words[0] == "batch";
        std::fprintf(stderr, "qximg: cancelled%s%s; %s\n", by != nullptr ? " by " : "",
                     by != nullptr ? by : "",
                     batch ? "files not finished were not written" : "nothing was written");
        return cancelExitStatus();
    }
    if (!r.ok() && !r.message.empty()) {
        std::fprintf(stderr, "qximg: %s\n", r.message.c_str());
        if (r.exit == Exit::Usage && r.message == "no operation given") printUsageHint();
    }
    return static_cast<int>(r.exit);
}
