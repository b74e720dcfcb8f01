// qximg histogram: the library's 256 counts of one channel as a table, and
// optionally a bar chart written as an image. O(pixels) in the library,
// O(256 x plot height) for the chart.
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/progress.h"

namespace qxtool {
namespace {

// runHistogram uses the parsed channel number as an index into this list to print its name, so
// each entry's number must equal its position.
const std::vector<Choice> kHistogramChannels = {{"luminance", 0}, {"red", 1}, {"green", 2}, {"blue", 3}};

// 2 pixels per level, 200 rows of bars inside a 1-pixel frame; gray 8-bit.
Outcome plot(const uint32_t *counts, const std::string &path, const Globals &g) {
    constexpr int32_t w = 514, h = 202, bars = 200;
    // Starting at 1 keeps the division below defined when all counts are zero; such a chart shows
    // just its frame.
    uint32_t top = 1;
    for (int i = 0; i < 256; ++i) top = counts[i] > top ? counts[i] : top;
    Image chart;
    const int rc = chart.make(w, h, 0, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(path, rc);
    std::vector<uint8_t> row(w);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t v = 255;
            if (y == 0 || y == h - 1 || x == 0 || x == w - 1) {
                v = 0;
            } else {
                // Columns 1 and 2 show level 0, columns 511 and 512 level 255; the frame test
                // above has taken x = 0 and x = 513, which keeps the index in 0..255.
                const uint32_t c = counts[(x - 1) / 2];
                // Rounds up so that a level with even one pixel shows: with top = 1000, a count of
                // 1 gives (200 + 999) / 1000 = 1 row, and a count of 1000 gives 200. The product
                // needs 64 bits, since a count above about 21 million times 200 exceeds 32.
                const uint64_t tall = c == 0 ? 0 : (uint64_t{c} * bars + top - 1) / top;
                // Row 1 stands for height 200 and row 200 for height 1, so bars grow from the
                // bottom.
                if (static_cast<uint64_t>(bars - (y - 1)) <= tall) v = 64;
            }
            row[x] = v;
        }
        chart.writeRow(y, row.data(), w);
    }
    WriteOptions options;
    options.jpegQuality = g.quality;
    return writeImage(chart, path, options);
}

}  // namespace

Outcome runHistogram(CommandLine &line) {
    Segment &seg = line.segments[0];
    const auto channelText = takeOption(seg, "--channel");
    const auto plotPath = takeOption(seg, "--plot");
    // Runs after both takeOption calls, so that what is still in the segment is an option this
    // command does not know.
    Outcome r = refuseLeftOptions(seg, "histogram");
    if (!r.ok()) return r;
    if (line.segments.size() != 1 || seg.words.size() != 2) {
        return Outcome::usage("histogram: expects FILE (see qximg histogram --help)");
    }
    const auto histogram = operations().histogram;
    if (histogram == nullptr) return Outcome::usage("histogram is not available in this build");
    int64_t channel = 0;
    if (channelText) {
        const ArgSpec spec{"CHANNEL", ArgKind::NumberOrName, 0, 3, "channel", "", kHistogramChannels};
        Step unused;
        r = parseArgument(spec, *channelText, "histogram --channel", unused, channel);
        if (!r.ok()) return r;
    }
    if (plotPath) {
        r = checkOutputName(*plotPath);
        if (!r.ok()) return r;
    }
    const std::string &path = seg.words[1];
    Image image;
    r = readOnePage(path, line.globals, image);
    if (!r.ok()) return r;
    r = applyRegion(image, line.globals, path);
    if (!r.ok()) return r;
    uint32_t counts[256] = {};
    beginStep("histogram", 0, 1);
    // Cleared just before the call, so that a refusal seen after a failure belongs to this call.
    clearProgressRefused();
    const int rc = histogram(image.desc(), counts, static_cast<uint32_t>(channel));
    endBar();
    if (rc != RC_SUCCESS) {
        if (progressRefused() || cancelRequested()) return Outcome::cancelled();
        return Outcome::failed(about(path, "histogram: " + statusText("histogram", rc)));
    }
    std::printf("# %s, %s\n# level count\n", path.c_str(), kHistogramChannels[static_cast<size_t>(channel)].name);
    for (int i = 0; i < 256; ++i) std::printf("%d %u\n", i, counts[i]);
    // The table is already printed by now, so a chart that fails to write still leaves the counts
    // on standard output.
    if (plotPath) return plot(counts, *plotPath, line.globals);
    return Outcome::success();
}

}  // namespace qxtool
