// The command line taken apart: options that apply to the whole run, and
// the words and options of each '+'-separated segment of a pipeline; then
// each segment turned into a checked Step. O(arguments); kernel, element
// and table files are read here (O(file)).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/catalogue.h"
#include "cli/outcome.h"
#include "io/depth.h"
#include "qxkrn.h"

namespace qxtool {

struct Globals {
    bool quiet = false;
    bool help = false;
    std::optional<ZoRect> region;
    std::string regionText;
    std::string mask;
    int quality = 90;
    int jobs = 0;  // 0: one per processor
    int32_t threads = 0;  // --threads N for the operations; 0: not given (every online processor)
    std::string outputDir;
    std::string format;  // batch: extension of the outputs; "-" as OUTPUT: its format
    std::string pagesText;   // --pages as given
    std::vector<int> pages;  // --pages: pages to work on, from 1; empty: all
    int bits = 0;            // --bits 1, 8 or 24: the depth written; 0: as it is
    DepthLevel level;        // --level for --bits 1
    int dpi = 300;           // --dpi: PDF pages that are not one image are rendered at this
    bool keepOrientation = false;
    bool version = false;  // --version: print versions, nothing else
    uint64_t memoryLimit = 0;  // --memory-limit in bytes; 0: not given (the default share)
};

struct Segment {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options;  // flag, value
};

struct CommandLine {
    Globals globals;
    std::vector<Segment> segments;  // at least one
    // The arguments as typed, without the program's name, before the clean-up
    // words were rewritten (batch --dask hands them on as they are).
    std::vector<std::string> given;
};

Outcome splitCommandLine(int argc, char **argv, CommandLine &line);

// An integer within [min, max], else a usage error naming `what`.
Outcome parseInteger(const std::string &text, int64_t min, int64_t max, const std::string &what,
                     int64_t &value);
Outcome parseArgument(const ArgSpec &spec, const std::string &text, const std::string &what,
                      Step &step, int64_t &value);

// An operation's arguments (the words after its name) and its options.
Outcome parseStep(const StepSpec &spec, const std::vector<std::string> &arguments,
                  const std::vector<std::pair<std::string, std::string>> &options, Step &step);

// Takes the named option out of a segment's options (the last one given wins).
std::optional<std::string> takeOption(Segment &segment, const std::string &flag);
Outcome refuseLeftOptions(const Segment &segment, const std::string &command);

}  // namespace qxtool
