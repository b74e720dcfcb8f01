// One file of a batch as the tool's batch runs it: a pipeline in the tool's
// words parsed by the tool's parser, then the tool's own per-file work
// (every selected page read, region, steps, depth, all pages written through
// a temporary file and rename), on a thread of its own so that every file
// starts from the library's fresh per-thread state. O(pixels x steps) in
// the library; here O(words).
#include "batch_file.h"

#include <pybind11/stl.h>

#include <filesystem>
#include <new>
#include <thread>

#include "cli/cleanup_arguments.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/threads.h"
#include "errors.h"

namespace qxpy {
namespace {

struct Parsed {
    qxtool::CommandLine line;
    qxtool::Pipeline pipeline;
    std::vector<std::string> files;
};

// The words as the tool's command line would hold them after "qximg". As
// the user wrote them (`given`), they first take the forms the tool's
// parser reads (--force=1, rotate in hundredths, crop as four words, --k
// in thousandths); canonical words are in those forms already.
void parse(const std::vector<std::string> &words, bool withFiles, bool given, Parsed &parsed) {
    std::vector<std::string> argv = {"qximg"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char *> pointers;
    for (std::string &w : argv) pointers.push_back(w.data());
    qxtool::Outcome r = qxtool::Outcome::success();
    std::vector<std::string> normal;
    if (given) {
        r = qxtool::normaliseCleanupArguments(static_cast<int>(pointers.size()), pointers.data(), normal);
        if (!r.ok()) raiseBadParameter("pipeline: " + r.message);
        argv.resize(1);
        argv.insert(argv.end(), normal.begin(), normal.end());
        pointers.clear();
        for (std::string &w : argv) pointers.push_back(w.data());
    }
    r = qxtool::splitCommandLine(static_cast<int>(pointers.size()), pointers.data(), parsed.line);
    const qxtool::Globals &g = parsed.line.globals;
    if (r.ok() && (g.help || !g.outputDir.empty() || g.jobs != 0 || g.threads != 0 || !g.format.empty())) {
        r = qxtool::Outcome::usage("--help, --output-dir, --jobs, --threads and --format are not pipeline options");
    }
    if (r.ok()) {
        r = qxtool::parsePipeline(parsed.line.segments, withFiles ? 1 : 0, withFiles ? SIZE_MAX : 0,
                                  parsed.pipeline, parsed.files);
    }
    if (!r.ok()) raiseBadParameter("pipeline: " + r.message);
}

std::string absolute(const std::string &path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

// The pipeline in canonical words: segments joined by "+", options as
// --flag=value, no files, and the files it reads (kernels, elements,
// tables, the mask) named absolutely, since workers start elsewhere.
std::vector<std::string> canonical(const Parsed &parsed) {
    std::vector<std::string> out;
    const auto &segments = parsed.line.segments;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out.push_back("+");
        const qxtool::Segment &seg = segments[i];
        const qxtool::Step &step = parsed.pipeline.steps[i];
        size_t keep = seg.words.size();
        if (i + 1 == segments.size()) keep -= parsed.files.size();
        for (size_t k = 0; k < keep; ++k) {
            const bool fromFile = k > 0 && k - 1 < step.spec->args.size() &&
                                  (!step.record.empty() || step.spec->args[k - 1].kind == qxtool::ArgKind::TableFile);
            out.push_back(fromFile ? absolute(seg.words[k]) : seg.words[k]);
        }
        for (const auto &[flag, value] : seg.options) out.push_back(flag + "=" + value);
    }
    const qxtool::Globals &g = parsed.line.globals;
    if (g.region) out.push_back("--region=" + g.regionText);
    if (!g.mask.empty()) out.push_back("--mask=" + absolute(g.mask));
    if (g.quality != 90) out.push_back("--quality=" + std::to_string(g.quality));
    if (!g.pagesText.empty()) out.push_back("--pages=" + g.pagesText);
    if (g.bits != 0) out.push_back("--bits=" + std::to_string(g.bits));
    if (g.level.level != qxtool::DepthLevel{}.level) out.push_back("--level=" + std::to_string(g.level.level));
    if (g.dpi != qxtool::Globals{}.dpi) out.push_back("--dpi=" + std::to_string(g.dpi));
    if (g.keepOrientation) out.push_back("--keep-orientation");
    return out;
}

struct FileResult {
    qxtool::Outcome outcome;
    std::vector<std::string> reports;  // the lines the tool's batch prints after the file's name
    size_t pages = 0;                  // pages written
};

// deskew's angle in hundredths from its report line ("deskew: measured
// angle 1.34 degrees (134 hundredths), ..."), the first one measured.
py::object firstAngle(const std::vector<std::string> &reports) {
    for (const std::string &line : reports) {
        const size_t at = line.find("deskew: measured angle ");
        const size_t open = line.find('(', at);
        if (at == std::string::npos || open == std::string::npos) continue;
        return py::int_(std::stol(line.substr(open + 1)));
    }
    return py::none();
}

}  // namespace

void bindBatch(py::module_ &m) {
    m.def("_split_pipeline", [](const std::vector<std::string> &words, bool withFiles) {
            Parsed parsed;
            parse(words, withFiles, true, parsed);
            return py::make_tuple(canonical(parsed), parsed.files);
        }, py::arg("words"), py::arg("with_files"),
        "Parses a pipeline in the tool's words: (canonical words, files). Raises BadParameterError "
        "with the tool's message.");
    m.def("_check_output_name", [](const std::string &path) {
            const qxtool::Outcome r = qxtool::checkOutputName(path);
            if (!r.ok()) raiseBadParameter(r.message);
        }, py::arg("path"));
    m.def("_run_file", [](const std::vector<std::string> &words, const std::string &input, const std::string &output,
                          int32_t threads) {
            Parsed parsed;
            parse(words, false, false, parsed);
            FileResult result;
            {
                py::gil_scoped_release nogil;
                std::thread file([&] {
                    qxtool::registerProgress();
                    qxtool::useThreads(threads);
                    try {
                        result.outcome = qxtool::processFile(parsed.pipeline, parsed.line.globals, input, output,
                                                             result.reports, result.pages);
                    } catch (const std::bad_alloc &) {
                        result.outcome = qxtool::Outcome::failed(qxtool::about(input, "not enough memory"));
                    }
                });
                file.join();
            }
            py::dict out;
            out["error"] = result.outcome.ok() ? py::object(py::none()) : py::object(py::str(result.outcome.message));
            out["angle"] = firstAngle(result.reports);
            out["pages"] = result.pages;
            out["reports"] = result.reports;
            return out;
        }, py::arg("words"), py::arg("input"), py::arg("output"), py::arg("threads") = 1,
        "Runs a pipeline on one file as the tool's batch does, its operations on `threads` threads "
        "(1 to 256); a dict of error (None or the tool's "
        "message), angle (deskew's first measured angle in hundredths, or None), pages (written) and "
        "reports (the lines the tool prints after the file's name).");
}

}  // namespace qxpy
