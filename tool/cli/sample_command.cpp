// qximg sample page: writes the generated page (see sample/page.h) to a
// file. O(pixels).
#include <cstdio>

#include "cli/commands.h"
#include "io/formats.h"
#include "sample/page.h"

namespace qxtool {

// Generates a test page from optional settings, writes it and prints the values used. Each option
// is taken from the segment and range-checked before it is narrowed into the page's settings;
// options not given keep the defaults of PageSpec. Leftover options are refused only after the
// known ones have been taken, so that order matters. The summary is printed last, once the file
// has been written.
Outcome runSample(CommandLine &line) {
    Segment &seg = line.segments[0];
    PageSpec spec;
    int64_t v = 0;
    if (const auto a = takeOption(seg, "--angle")) {
        Outcome r = parseInteger(*a, -4500, 4500, "sample --angle (hundredths of a degree)", v);
        if (!r.ok()) return r;
        spec.angle = static_cast<int32_t>(v);
    }
    if (const auto s = takeOption(seg, "--specks")) {
        Outcome r = parseInteger(*s, 0, 1000000, "sample --specks", v);
        if (!r.ok()) return r;
        spec.specks = static_cast<uint32_t>(v);
    }
    if (const auto s = takeOption(seg, "--seed")) {
        // The upper limit is the largest 32-bit unsigned value, so the cast below loses nothing.
        Outcome r = parseInteger(*s, 0, 4294967295LL, "sample --seed", v);
        if (!r.ok()) return r;
        spec.seed = static_cast<uint32_t>(v);
    }
    if (const auto s = takeOption(seg, "--size")) {
        const size_t x = s->find('x');
        int64_t w = 0, h = 0;
        // A text without an x becomes a usage error here and returns before x + 1 is used. For
        // "1240x1754", x is 4, giving "1240" and "1754".
        Outcome r = x == std::string::npos ? Outcome::usage("sample --size: give WIDTHxHEIGHT, e.g. 1240x1754")
                                           : parseInteger(s->substr(0, x), 200, 20000, "sample --size width", w);
        if (!r.ok()) return r;
        r = parseInteger(s->substr(x + 1), 200, 20000, "sample --size height", h);
        if (!r.ok()) return r;
        spec.width = static_cast<int32_t>(w);
        spec.height = static_cast<int32_t>(h);
    }
    Outcome r = refuseLeftOptions(seg, "sample");
    if (!r.ok()) return r;
    if (line.segments.size() != 1 || seg.words.size() != 3 || seg.words[1] != "page") {
        return Outcome::usage("sample: expects page OUTPUT (see qximg sample --help)");
    }
    const std::string &output = seg.words[2];
    r = checkOutputName(output);
    if (!r.ok()) return r;
    Image page;
    const int rc = makeSamplePage(spec, page);
    if (rc != RC_SUCCESS) return makeFailure(output, rc);
    WriteOptions options;
    options.jpegQuality = line.globals.quality;
    r = writeImage(page, output, options);
    if (!r.ok()) return r;
    // The sign is printed on its own because integer division drops it for small angles: -50 / 100
    // is 0, yet the text must read -0.50.
    std::printf("sample: %s, %d x %d pixels, lines tilted by %s%d.%02d degrees (%d hundredths), %u specks, "
                "seed %u\n",
                output.c_str(), spec.width, spec.height, spec.angle < 0 ? "-" : "",
                (spec.angle < 0 ? -spec.angle : spec.angle) / 100, (spec.angle < 0 ? -spec.angle : spec.angle) % 100,
                spec.angle, spec.specks, spec.seed);
    return Outcome::success();
}

}  // namespace qxtool
