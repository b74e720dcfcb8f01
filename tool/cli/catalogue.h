// The subcommands that run one library operation on an image: their
// arguments with ranges and units (for parsing and for --help) and how each
// calls the library. O(1) per lookup; no loops over pixels here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/library.h"

namespace qxtool {

struct Choice {
    const char *name;
    int64_t value;
};

// How an argument's text is read.
enum class ArgKind {
    Number,        // an integer within [min, max]
    NumberOrName,  // a name of `choices` or an integer within [min, max]
    KernelFile,    // a predefined kernel's name or index, or a kernel file
    ElementFile,   // a predefined element's name or index, or an element file
    TableFile,     // a file of 256 values
};

struct ArgSpec {
    const char *name;  // as shown in usage lines: CHANGE, SIZE, ...
    ArgKind kind;
    int64_t min, max;
    const char *unit;     // "thousandths of full scale", "pixels", ...
    const char *meaning;  // one sentence for --help
    std::vector<Choice> choices;
};

struct OptionSpec {
    const char *flag;  // "--channel"
    ArgSpec arg;
    int64_t defaultValue;
};

struct StepSpec;

// One operation as the command line gave it.
struct Step {
    const StepSpec *spec = nullptr;
    std::vector<int64_t> values;   // positional arguments, in order
    std::vector<int64_t> options;  // one per declared option, defaults filled in
    std::vector<int32_t> record;   // words of a kernel or element read from a file
    std::vector<uint8_t> table;    // remap table read from a file
};

// What a step says besides its status.
struct StepReport {
    std::string line;   // printed on standard output (deskew's angle, Otsu's level)
    std::string error;  // why it failed, said in place of the status in words
    std::vector<std::string> notes;  // said on standard error, after the file's name
    int quarterTurns = 0;  // quarters it turned the image by (the resolution follows)
};

struct StepSpec {
    const char *name;
    const char *summary;
    const char *symbol;  // the export it needs, or nullptr for none
    std::vector<ArgSpec> args;
    std::vector<OptionSpec> options;
    const char *details;
    int (*run)(const Operations &ops, BitmapDescriptor *bitmap, const Step &step,
               StepReport &report);
};

const std::vector<StepSpec> &catalogue();
const StepSpec *findStep(const std::string &name);
bool available(const StepSpec &spec);

// Predefined names, for the file arguments' help.
const std::vector<Choice> &kernelNames();
const std::vector<Choice> &elementNames();

}  // namespace qxtool
