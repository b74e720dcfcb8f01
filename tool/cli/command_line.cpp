// Splitting the command line into run-wide options and pipeline segments,
// and reading each segment's arguments (numbers, names, kernel, element and
// table files). O(arguments + file sizes); no pixel work.
#include "cli/command_line.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/threads.h"
#include "io/memory_budget.h"
#include "io/formats.h"

namespace qxtool {
namespace {

// Turns argv into run-wide settings plus words and options per segment, then turns one segment
// into a Step whose values have been checked. splitCommandLine comes first and does not know the
// operations: a long option that is not run-wide stays with its segment until takeOption removes
// it, or parseStep or refuseLeftOptions refuses it. parseStep hands each word and option value to
// parseArgument, which yields a number and, for a file, also fills step.record or step.table. The
// first bad input stops the work and comes back as a usage Outcome.
bool isFlag(const std::string &w) {
    return w == "--quiet" || w == "-q" || w == "--help" || w == "-h" || w == "--keep-orientation" ||
           w == "--version";
}
// Each name here needs its branch in applyRunOption, which accepts a flag it does not know without
// using the value. A name left out here goes to the segment's options instead and reaches the
// operation.
bool isRunOption(const std::string &w) {
    return w == "--region" || w == "--mask" || w == "--quality" || w == "--jobs" ||
           w == "--output-dir" || w == "--format" || w == "--pages" || w == "--bits" ||
           w == "--level" || w == "--dpi" || w == "--memory-limit" || w == "--compression" ||
           w == "--threads";
}

Outcome parseRegion(const std::string &text, ZoRect &rect) {
    int64_t v[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth number runs to the end of the text, so a fifth is refused: 1,2,3,4,5 leaves
        // "4,5", which is not a whole number. The bound INT32_MAX lets the casts below keep their
        // values.
        const size_t comma = i < 3 ? text.find(',', at) : text.size();
        if (comma == std::string::npos) {
            return Outcome::usage(about("--region " + text, "give LEFT,TOP,RIGHT,BOTTOM"));
        }
        Outcome r = parseInteger(text.substr(at, comma - at), 0, INT32_MAX, "--region " + text, v[i]);
        if (!r.ok()) return Outcome::usage(about("--region " + text, "give four whole numbers from 0 on, LEFT,TOP,RIGHT,BOTTOM"));
        at = comma + 1;
    }
    // Equal edges hold no pixels: 10,10,10,20 has width 0 and is refused.
    if (v[0] >= v[2] || v[1] >= v[3]) {
        return Outcome::usage(about("--region " + text, "RIGHT must exceed LEFT and BOTTOM must exceed TOP "
                                                        "(right and bottom are exclusive)"));
    }
    rect = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
            static_cast<int32_t>(v[3])};
    return Outcome::success();
}

// Options are applied in the order typed, so a repeated one overwrites the earlier value.
// splitCommandLine stops at the first failure.
Outcome applyRunOption(Globals &g, const std::string &flag, const std::string &value) {
    int64_t n = 0;
    if (flag == "--region") {
        ZoRect rect{};
        Outcome r = parseRegion(value, rect);
        if (!r.ok()) return r;
        g.region = rect;
        g.regionText = value;
    } else if (flag == "--mask") {
        g.mask = value;
    } else if (flag == "--quality") {
        Outcome r = parseInteger(value, 1, 100, "--quality", n);
        if (!r.ok()) return r;
        g.quality = static_cast<int>(n);
    } else if (flag == "--compression") {  // PNG outputs; the run-wide setting WriteOptions start from
        // Starts from the current settings so that only the compression changes and the other PNG
        // fields keep their values. This setting lives outside Globals.
        PngOptions png = runPngOptions();
        Outcome r = parsePngCompression(value, png.compression);
        if (!r.ok()) return r;
        setRunPngOptions(png);
    } else if (flag == "--jobs") {
        Outcome r = parseInteger(value, 1, 256, "--jobs", n);
        if (!r.ok()) return r;
        g.jobs = static_cast<int>(n);
    } else if (flag == "--threads") {
        return parseThreadCount(value, g.threads);
    } else if (flag == "--output-dir") {
        g.outputDir = value;
    } else if (flag == "--format") {
        g.format = value;
    } else if (flag == "--memory-limit") {
        Outcome r = parseMemorySize(value, g.memoryLimit);
        if (!r.ok()) return r;
    } else if (flag == "--pages") {
        Outcome r = parsePageList(value, g.pages);
        if (!r.ok()) return r;
        g.pagesText = value;
    } else if (flag == "--bits") {
        Outcome r = parseInteger(value, 1, 24, "--bits", n);
        if (!r.ok() || (n != 1 && n != 8 && n != 24)) {
            return Outcome::usage(about("--bits " + value, "give 1 (black and white), 8 (gray) or 24 (colour)"));
        }
        g.bits = static_cast<int>(n);
    } else if (flag == "--level") {
        return parseDepthLevel(value, g.level);
    } else if (flag == "--dpi") {
        Outcome r = parseInteger(value, 10, 2400, "--dpi", n);
        if (!r.ok()) return r;
        g.dpi = static_cast<int>(n);
    }
    return Outcome::success();
}

// Words of a kernel, element or table file: white space and commas separate,
// '#' comments to the end of the line.
Outcome fileWords(const std::string &path, std::vector<std::string> &words) {
    std::ifstream in(path);
    if (!in) return Outcome::usage(about(path, "cannot be read"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        for (char &c : line) if (c == ',') c = ' ';
        std::istringstream s(line);
        std::string w;
        while (s >> w) words.push_back(w);
    }
    // getline ends the loop at the end of the file and on a read error alike; bad() singles out
    // the error. An empty file succeeds with no words, which the callers' counts refuse.
    if (in.bad()) return Outcome::usage(about(path, "cannot be read"));
    return Outcome::success();
}

// Rounding the root and squaring it again settles the matter in whole numbers: 9 gives 3, while 10
// also rounds to 3 but 3 * 3 is not 10, so the result is 0. A count of 0 gives 0 too, which
// callers treat as an error.
int64_t squareSide(size_t count) {
    const auto n = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(count))));
    return n * n == static_cast<int64_t>(count) ? n : 0;
}

// Fills step.record with divisor, bias, side and then the weights in file order, so a 3 x 3 kernel
// takes 12 entries. Without their keywords the divisor is 1 and the bias 0.
Outcome readKernelFile(const std::string &path, Step &step) {
    std::vector<std::string> words;
    Outcome r = fileWords(path, words);
    if (!r.ok()) return r;
    int64_t divisor = 1, bias = 0;
    std::vector<int64_t> weights;
    for (size_t i = 0; i < words.size(); ++i) {
        // The two keywords may stand anywhere among the weights, and the last of each wins. One at
        // the very end has no number after it and falls through to the weight parser, which
        // refuses it.
        if ((words[i] == "divisor" || words[i] == "bias") && i + 1 < words.size()) {
            const bool isDivisor = words[i] == "divisor";
            const std::string what = path + ": " + words[i];
            ++i;
            r = parseInteger(words[i], -1000000, 1000000, what, isDivisor ? divisor : bias);
            if (!r.ok()) return r;
            continue;
        }
        int64_t w = 0;
        r = parseInteger(words[i], -1000000, 1000000, path + ": weight", w);
        if (!r.ok()) return r;
        weights.push_back(w);
    }
    const int64_t n = squareSide(weights.size());
    if (n == 0 || n > 99) {
        return Outcome::usage(about(path, std::to_string(weights.size()) +
                                              " weights do not make a square kernel of side 1 to 99"));
    }
    if (divisor == 0) return Outcome::usage(about(path, "the divisor must not be 0"));
    int64_t reach = 0;
    // Bounds the weighted sum for samples up to 255. The absolute weights may add up to 8421504
    // (times 255 is 2147483520); one more exceeds INT32_MAX. The 64-bit sum cannot overflow, with
    // at most 9801 weights of a million.
    for (int64_t w : weights) reach += (w < 0 ? -w : w) * 255;
    if (reach > INT32_MAX) return Outcome::usage(about(path, "the weights are so large that sums overflow"));
    step.record = {static_cast<int32_t>(divisor), static_cast<int32_t>(bias), static_cast<int32_t>(n)};
    for (int64_t w : weights) step.record.push_back(static_cast<int32_t>(w));
    return Outcome::success();
}

// Fills step.record with the maximum flag (1 or 0), the side and then the entries in file order.
// The flag is 1 unless the file says minimum; the last keyword wins.
Outcome readElementFile(const std::string &path, Step &step) {
    std::vector<std::string> words;
    Outcome r = fileWords(path, words);
    if (!r.ok()) return r;
    int32_t maximum = 1;
    std::vector<int32_t> entries;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "maximum" || words[i] == "minimum") {
            maximum = words[i] == "maximum" ? 1 : 0;
            continue;
        }
        if (words[i] == ".") {
            // 256 lies outside the offsets' range of -255 to 255, so a '.' cannot be mistaken for
            // an offset. It still counts as an entry toward the square.
            entries.push_back(256);
            continue;
        }
        int64_t v = 0;
        r = parseInteger(words[i], -255, 255, path + ": entry (an offset, or '.')", v);
        if (!r.ok()) return r;
        entries.push_back(static_cast<int32_t>(v));
    }
    const int64_t n = squareSide(entries.size());
    if (n == 0 || n > 99) {
        return Outcome::usage(about(path, std::to_string(entries.size()) +
                                              " entries do not make a square element of side 1 to 99"));
    }
    step.record = {maximum, static_cast<int32_t>(n)};
    step.record.insert(step.record.end(), entries.begin(), entries.end());
    return Outcome::success();
}

Outcome readTableFile(const std::string &path, Step &step) {
    std::vector<std::string> words;
    Outcome r = fileWords(path, words);
    if (!r.ok()) return r;
    if (words.size() != 256) {
        return Outcome::usage(about(path, "a table holds 256 values, this file " + std::to_string(words.size())));
    }
    step.table.resize(256);
    for (size_t i = 0; i < 256; ++i) {
        int64_t v = 0;
        r = parseInteger(words[i], 0, 255, path + ": entry " + std::to_string(i), v);
        if (!r.ok()) return r;
        step.table[i] = static_cast<uint8_t>(v);
    }
    return Outcome::success();
}

// Exact match, case included; null when nothing matches. The pointer goes into choices, so it is
// valid only while that vector lives unchanged.
const Choice *findChoice(const std::vector<Choice> &choices, const std::string &text) {
    for (const Choice &c : choices) {
        if (text == c.name) return &c;
    }
    return nullptr;
}

std::string rangeText(const ArgSpec &spec) {
    return "from " + std::to_string(spec.min) + " to " + std::to_string(spec.max);
}

}  // namespace

Outcome parseInteger(const std::string &text, int64_t min, int64_t max, const std::string &what,
                     int64_t &value) {
    int64_t v = 0;
    const char *end = text.data() + text.size();
    // from_chars takes no leading space or plus sign, so "+5" is refused while "-5" is read. ptr
    // != end refuses trailing characters, as in 12px. A number beyond 64 bits sets ec and gets
    // this message too.
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return Outcome::usage(about(what, "'" + text + "' is not a whole number"));
    }
    if (v < min || v > max) {
        return Outcome::usage(about(what, text + " is out of range (" + std::to_string(min) + " to " +
                                              std::to_string(max) + ")"));
    }
    // Written only on success, so a caller's default survives a failed parse.
    value = v;
    return Outcome::success();
}

Outcome parseArgument(const ArgSpec &spec, const std::string &text, const std::string &what, Step &step,
                      int64_t &value) {
    switch (spec.kind) {
    case ArgKind::Number: {
        int64_t v = 0;
        const char *end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        // Overflow is let past this test to get the range message below, unlike in parseInteger.
        if (text.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
            return Outcome::usage(about(what, "'" + text + "' is not a whole number; " + spec.name + " is " +
                                                  rangeText(spec) + " (" + spec.unit + ")"));
        }
        // On overflow from_chars leaves v at 0, which may lie within the range, so ec is tested as
        // well as v.
        if (ec == std::errc::result_out_of_range || v < spec.min || v > spec.max) {
            return Outcome::usage(about(what, text + " is out of range; " + spec.name + " is " +
                                                  rangeText(spec) + " (" + spec.unit + ")"));
        }
        value = v;
        return Outcome::success();
    }
    case ArgKind::NumberOrName: {
        if (const Choice *c = findChoice(spec.choices, text)) {
            value = c->value;
            return Outcome::success();
        }
        std::string names;
        for (const Choice &c : spec.choices) names += (names.empty() ? "" : ", ") + std::string(c.name);
        int64_t v = 0;
        const char *end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        if (text.empty() || ec != std::errc() || ptr != end || v < spec.min || v > spec.max) {
            return Outcome::usage(about(what, "'" + text + "' is not one of " + names + " (or " +
                                                  std::to_string(spec.min) + " to " + std::to_string(spec.max) + ")"));
        }
        value = v;
        return Outcome::success();
    }
    case ArgKind::KernelFile:
    case ArgKind::ElementFile: {
        const bool kernel = spec.kind == ArgKind::KernelFile;
        // Tried in order: predefined name, whole number, path. A file called 3 is therefore
        // reached as ./3, while a bare 3 is taken as a predefined number.
        if (const Choice *c = findChoice(kernel ? kernelNames() : elementNames(), text)) {
            value = c->value;
            return Outcome::success();
        }
        int64_t v = 0;
        const char *end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        if (!text.empty() && ec == std::errc() && ptr == end) {
            if (v < spec.min || v > spec.max) {
                return Outcome::usage(about(what, text + " is not a predefined " +
                                                      (kernel ? "kernel" : "element") + " (" +
                                                      rangeText(spec) + ")"));
            }
            value = v;
            return Outcome::success();
        }
        // For a file the value is 0 and the contents go to step.record.
        value = 0;
        return kernel ? readKernelFile(text, step) : readElementFile(text, step);
    }
    case ArgKind::TableFile:
        value = 0;
        return readTableFile(text, step);
    }
    // Every case above returns, so this is reached only by a kind without a case.
    return Outcome::usage(what);
}

Outcome parseStep(const StepSpec &spec, const std::vector<std::string> &arguments,
                  const std::vector<std::pair<std::string, std::string>> &options, Step &step) {
    step.spec = &spec;
    const std::string name = spec.name;
    if (arguments.size() != spec.args.size()) {
        std::string usage = name;
        for (const ArgSpec &a : spec.args) usage += std::string(" ") + a.name;
        return Outcome::usage(about(name, "takes " + std::to_string(spec.args.size()) + " argument" +
                                              (spec.args.size() == 1 ? "" : "s") + " (" + usage +
                                              "); see qximg " + name + " --help"));
    }
    // Sized before the loop because parseArgument receives a reference into this vector, which
    // later growth could leave dangling.
    step.values.assign(spec.args.size(), 0);
    for (size_t i = 0; i < spec.args.size(); ++i) {
        Outcome r = parseArgument(spec.args[i], arguments[i], name + " " + spec.args[i].name, step,
                                  step.values[i]);
        if (!r.ok()) return r;
    }
    step.options.clear();
    // Each option starts with its default, so the loop below only overwrites those given; a
    // repeated option keeps its last value.
    for (const OptionSpec &o : spec.options) step.options.push_back(o.defaultValue);
    for (const auto &[flag, value] : options) {
        size_t k = 0;
        while (k < spec.options.size() && flag != spec.options[k].flag) ++k;
        if (k == spec.options.size()) {
            return Outcome::usage(about(name, "has no option " + flag + "; see qximg " + name + " --help"));
        }
        Outcome r = parseArgument(spec.options[k].arg, value, name + " " + flag, step, step.options[k]);
        if (!r.ok()) return r;
    }
    return Outcome::success();
}

Outcome splitCommandLine(int argc, char **argv, CommandLine &line) {
    // At least one segment exists from here on, so back() is valid for the first argument and
    // callers can rely on segment 0.
    line.segments.assign(1, Segment{});
    bool wordsOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i];
        Segment &seg = line.segments.back();
        // Words are anything after --, a lone '-' (standard input or output), and text with one
        // leading dash unless it is -q or -h. So a negative argument such as -150 needs no --
        // before it.
        if (wordsOnly || w.size() < 2 || w[0] != '-' || (w[1] != '-' && !isFlag(w))) {
            if (!wordsOnly && w == "+") {
                // Adding a segment may move the others and leave seg dangling; the continue below
                // keeps it from being used again.
                line.segments.emplace_back();
            } else {
                seg.words.push_back(w);
            }
            continue;
        }
        if (w == "--") {
            wordsOnly = true;
            continue;
        }
        if (w == "--quiet" || w == "-q") {
            line.globals.quiet = true;
            continue;
        }
        if (w == "--help" || w == "-h") {
            line.globals.help = true;
            continue;
        }
        if (w == "--keep-orientation") {
            line.globals.keepOrientation = true;
            continue;
        }
        if (w == "--version") {
            line.globals.version = true;
            continue;
        }
        std::string value;
        // Only the first '=' splits, so a value may hold others. Without one, the next argument is
        // the value whatever it looks like: --angle -150 works, and --mask + takes the '+' rather
        // than starting a segment.
        const size_t eq = w.find('=');
        if (eq != std::string::npos) {
            value = w.substr(eq + 1);
            w.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return Outcome::usage(about(w, "needs a value"));
        }
        if (isRunOption(w)) {
            Outcome r = applyRunOption(line.globals, w, value);
            if (!r.ok()) return r;
        } else {
            seg.options.emplace_back(w, value);
        }
    }
    return Outcome::success();
}

// Removes every occurrence and returns the last value; one left behind would be refused by
// refuseLeftOptions. No value means the option was absent, while --flag= gives an empty string.
std::optional<std::string> takeOption(Segment &segment, const std::string &flag) {
    std::optional<std::string> value;
    for (auto it = segment.options.begin(); it != segment.options.end();) {
        if (it->first == flag) {
            value = it->second;
            it = segment.options.erase(it);
        } else {
            ++it;
        }
    }
    return value;
}

// To be called after takeOption has removed each option the command knows, as it refuses whatever
// remains. The message names only the first.
Outcome refuseLeftOptions(const Segment &segment, const std::string &command) {
    if (segment.options.empty()) return Outcome::success();
    return Outcome::usage(about(command, "has no option " + segment.options.front().first +
                                             "; see qximg " + command + " --help"));
}

}  // namespace qxtool
