// qximg: command-line front end of libqximg. Splits the command line, runs
// the subcommand, prints the one line that explains a failure and exits
// with 0, 1 (failure), 2 (usage) or 130 (cancelled). O(arguments) here.
#include <cstdio>
#include <new>
#include <string>

#include "cli/cleanup_arguments.h"
#include "cli/cleanup_steps.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/progress.h"

using namespace qxtool;

namespace {

Outcome dispatch(CommandLine &line) {
    std::vector<std::string> &words = line.segments[0].words;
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
    setUpCancel();
    registerProgress();
    CommandLine line;
    std::vector<std::string> words;
    Outcome r = normaliseCleanupArguments(argc, argv, words);
    std::vector<char *> args{argv[0]};
    for (std::string &w : words) args.push_back(w.data());
    if (r.ok()) r = splitCommandLine(static_cast<int>(args.size()), args.data(), line);
    try {
        if (r.ok()) {
            enableBar(!line.globals.quiet);
            r = dispatch(line);
        }
    } catch (const std::bad_alloc &) {
        // Temporaries went with their owners on the way out.
        endBar();
        r = Outcome::failed("not enough memory");
    }
    std::fflush(stdout);
    if (!r.ok() && !r.message.empty()) {
        std::fprintf(stderr, "qximg: %s\n", r.message.c_str());
        if (r.exit == Exit::Usage && r.message == "no operation given") printUsageHint();
    }
    return static_cast<int>(r.exit);
}
