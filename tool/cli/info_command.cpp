// qximg info: what each file holds (format, size, depth, palette, gray kind,
// distinct colours, resolution, and what the reader decided). O(pixels) per
// file for the colour count, done by the library.
#include <cstdio>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/progress.h"

namespace qxtool {
namespace {

std::string depthText(const Image &image) {
    const int32_t bits = image.bits();
    const std::string head = std::to_string(bits) + (bits == 1 ? " bit per pixel" : " bits per pixel");
    if (bits <= 8) {
        return head + ", palette of " + std::to_string(image.desc()->ColorCount) + " entries";
    }
    if (bits == 16) return head + " (5-5-5)";
    if (bits == 24) return head + " (RGB)";
    return head + " (RGB and alpha)";
}

const char *grayKindText(int kind) {
    switch (kind) {
    case 1: return "1 (gray ramp: values are intensities)";
    case 2: return "2 (reversed gray ramp: 0 is white)";
    default: return "0 (colour, or not a gray ramp)";
    }
}

Outcome describe(const std::string &path) {
    Image image;
    Outcome r = readImage(path, image);
    if (!r.ok()) return r;
    std::printf("%s\n", path.c_str());
    std::printf("  format:      %s\n", formatName(image.meta.format));
    std::printf("  size:        %d x %d pixels\n", image.width(), image.height());
    std::printf("  depth:       %s\n", depthText(image).c_str());
    std::printf("  gray kind:   %s\n", grayKindText(image.grayKind()));
    if (const auto count = operations().colorCount) {
        beginStep("colours", 0, 1);
        uint32_t colours = 0;
        clearProgressRefused();
        const int rc = count(image.desc(), &colours);
        endBar();
        if (rc == RC_SUCCESS) {
            std::printf("  colours:     %u\n", colours);
        } else if (progressRefused() || cancelRequested()) {
            return Outcome::cancelled();
        } else {
            std::printf("  colours:     (%s)\n", statusText("colours", rc).c_str());
        }
    } else {
        std::printf("  colours:     (not available in this build)\n");
    }
    if (image.meta.dpiX > 0) std::printf("  resolution:  %.0f x %.0f dpi\n", image.meta.dpiX, image.meta.dpiY);
    if (image.meta.pages > 1) std::printf("  pages:       %d (the first is read)\n", image.meta.pages);
    if (image.meta.orientation != 1) {
        std::printf("  orientation: %d (%s)\n", image.meta.orientation,
                    image.meta.orientation == 2   ? "columns right to left"
                    : image.meta.orientation == 3 ? "rows bottom to top, columns right to left"
                                                  : "rows bottom to top");
    }
    if (!image.meta.note.empty()) std::printf("  note:        %s\n", image.meta.note.c_str());
    return Outcome::success();
}

}  // namespace

Outcome runInfo(CommandLine &line) {
    Segment &seg = line.segments[0];
    Outcome r = refuseLeftOptions(seg, "info");
    if (!r.ok()) return r;
    if (line.segments.size() != 1 || seg.words.size() < 2) {
        return Outcome::usage("info: expects FILE... (see qximg info --help)");
    }
    Outcome worst = Outcome::success();
    for (size_t i = 1; i < seg.words.size(); ++i) {
        r = describe(seg.words[i]);
        if (r.exit == Exit::Cancelled) return r;
        if (!r.ok()) {
            std::fflush(stdout);
            std::fprintf(stderr, "qximg: %s\n", r.message.c_str());
            worst = Outcome{Exit::Failed, ""};
        }
    }
    return worst;
}

}  // namespace qxtool
