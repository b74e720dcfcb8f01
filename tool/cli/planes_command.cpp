// qximg separate and merge: colour planes as 8-bit gray files and back. The
// plane files of a separation appear together or not at all. O(pixels) in
// the library; O(planes) here.
#include <array>
#include <vector>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/progress.h"

namespace qxtool {
namespace {

// Splits an image into gray plane files, or builds one image from such planes, for five colour
// models. Both commands follow one path: check options and words, turn KIND into a number, check
// the output name, read the input, call the library, then write. The cheap checks come before the
// reading, so a mistyped command costs no pixel work. The number from parseKind goes to the
// library and, when separating, also picks the plane names. libraryResult turns the library's
// status into an outcome and relies on the thread's refusal flag having been cleared just before
// the call.
const std::vector<Choice> kKinds = {{"bgr", 0}, {"cmyk", 1}, {"hsv", 2}, {"hls", 3}, {"ycbcr", 4}};
// Rows are indexed by the numbers in kKinds, so both tables must keep the same order. Only row 1
// fills the fourth column, which matches the count of 4 used for kind 1.
const char *const kPlaneNames[5][4] = {{"blue", "green", "red", nullptr},
                                       {"cyan", "magenta", "yellow", "black"},
                                       {"hue", "saturation", "value", nullptr},
                                       {"hue", "lightness", "saturation", nullptr},
                                       {"y", "cb", "cr", nullptr}};

Outcome parseKind(const std::string &text, const std::string &command, int64_t &kind) {
    // The bounds 0 to 4 are also the valid rows of kPlaneNames, so a new kind needs both changed.
    const ArgSpec spec{"KIND", ArgKind::NumberOrName, 0, 4, "kind", "", kKinds};
    Step unused;
    return parseArgument(spec, text, command + " KIND", unused, kind);
}

std::string planePath(const std::string &output, const char *name) {
    const size_t slash = output.find_last_of('/');
    const size_t dot = output.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/page" with "blue" gives
    // "a.b/page-blue", while "out/page.png" gives "out/page-blue.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return output + "-" + name;
    return output.substr(0, dot) + "-" + name + output.substr(dot);
}

Outcome libraryResult(int rc, const std::string &file, const char *operation) {
    if (rc == RC_SUCCESS) return Outcome::success();
    // A refused callback makes the library stop with an error status, so cancelling is tested
    // before that status is reported as a failure. A call that succeeded stays a success even if a
    // signal came late.
    if (progressRefused() || cancelRequested()) return Outcome::cancelled();
    return Outcome::failed(about(file, std::string(operation) + ": " + statusText(operation, rc)));
}

}  // namespace

Outcome runSeparate(CommandLine &line) {
    Segment &seg = line.segments[0];
    Outcome r = refuseLeftOptions(seg, "separate");
    if (!r.ok()) return r;
    if (line.segments.size() != 1 || seg.words.size() != 4) {
        return Outcome::usage("separate: expects KIND INPUT OUTPUT (see qximg separate --help)");
    }
    const auto separate = operations().separate;
    if (separate == nullptr) return Outcome::usage("separate is not available in this build");
    int64_t kind = 0;
    r = parseKind(seg.words[1], "separate", kind);
    if (!r.ok()) return r;
    const std::string &input = seg.words[2], &output = seg.words[3];
    r = checkOutputName(output);
    if (!r.ok()) return r;

    Image source;
    r = readOnePage(input, line.globals, source);
    if (!r.ok()) return r;
    const size_t count = kind == 1 ? 4 : 3;
    std::array<BitmapDescriptor, 4> made{};
    std::array<BitmapDescriptor *, 4> planes{&made[0], &made[1], &made[2], &made[3]};
    beginStep("separate", 0, 1);
    // The refusal flag stays set on the thread until cleared; one left from an earlier step would
    // make a real failure here look like a cancel.
    clearProgressRefused();
    const int rc = separate(source.desc(), planes.data(), static_cast<uint32_t>(kind));
    endBar();
    std::array<Image, 4> images;
    for (size_t j = 0; j < count; ++j) {
        // Planes are adopted before rc is examined, so that bitmaps allocated by a call that then
        // failed have an owner too.
        if (made[j].Flags & ZO_FLAG_ALLOCATED) images[j].adopt(made[j]);
        images[j].meta.dpiX = source.meta.dpiX;
        images[j].meta.dpiY = source.meta.dpiY;
    }
    r = libraryResult(rc, input, "separate");
    if (!r.ok()) return r;

    std::array<SafeOutput, 4> outputs;
    WriteOptions options;
    options.jpegQuality = line.globals.quality;
    for (size_t j = 0; j < count; ++j) {
        // Each file is written but left uncommitted; an error on a later plane returns before the
        // first commit.
        r = writeImageTo(images[j], planePath(output, kPlaneNames[kind][j]), options, outputs[j]);
        if (!r.ok()) return r;
    }
    for (size_t j = 0; j < count; ++j) {
        r = outputs[j].commit();
        if (!r.ok()) return r;
    }
    return Outcome::success();
}

Outcome runMerge(CommandLine &line) {
    Segment &seg = line.segments[0];
    Outcome r = refuseLeftOptions(seg, "merge");
    if (!r.ok()) return r;
    const auto merge = operations().merge;
    if (line.segments.size() != 1 || seg.words.size() < 2) {
        return Outcome::usage("merge: expects KIND PLANE0 PLANE1 PLANE2 [PLANE3] OUTPUT (see qximg merge --help)");
    }
    if (merge == nullptr) return Outcome::usage("merge is not available in this build");
    int64_t kind = 0;
    r = parseKind(seg.words[1], "merge", kind);
    if (!r.ok()) return r;
    const size_t count = kind == 1 ? 4 : 3;
    // The words are the command, KIND, the planes and OUTPUT, so cmyk needs 7 and the other kinds
    // 6.
    if (seg.words.size() != count + 3) {
        return Outcome::usage("merge: " + seg.words[1] + " takes " + std::to_string(count) +
                              " planes and an OUTPUT");
    }
    const std::string &output = seg.words.back();
    r = checkOutputName(output);
    if (!r.ok()) return r;
    std::array<Image, 4> images;
    std::array<BitmapDescriptor *, 4> planes{};
    for (size_t j = 0; j < count; ++j) {
        r = readOnePage(seg.words[2 + j], line.globals, images[j]);
        if (!r.ok()) return r;
        // The descriptors belong to images, which has to outlive the merge call.
        planes[j] = images[j].desc();
    }
    BitmapDescriptor made{};
    beginStep("merge", 0, 1);
    clearProgressRefused();
    const int rc = merge(&made, planes.data(), static_cast<uint32_t>(kind));
    endBar();
    Image result;
    if (made.Flags & ZO_FLAG_ALLOCATED) result.adopt(made);
    r = libraryResult(rc, seg.words[2], "merge");
    if (!r.ok()) return r;
    // The planes may differ in resolution; the first one's is used.
    result.meta.dpiX = images[0].meta.dpiX;
    result.meta.dpiY = images[0].meta.dpiY;
    WriteOptions options;
    options.jpegQuality = line.globals.quality;
    return writeImage(result, output, options);
}

}  // namespace qxtool
