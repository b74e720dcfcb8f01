// Pipeline parsing and running: steps in order on one image, progress per
// step, region and mask set once, output written only when all went well.
// O(pixels x steps) in the library; the mask is built in one O(pixels) pass.
#include "cli/pipeline.h"

#include <cstdio>
#include <vector>

#include "cli/progress.h"
#include "io/row_forms.h"

namespace qxtool {

Outcome parsePipeline(std::vector<Segment> segments, size_t minFiles, size_t maxFiles,
                      Pipeline &pipeline, std::vector<std::string> &files) {
    pipeline.steps.clear();
    files.clear();
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment &seg = segments[i];
        const bool last = i + 1 == segments.size();
        if (seg.words.empty()) {
            return Outcome::usage(seg.options.empty() ? "an operation is missing around '+'"
                                                      : about(seg.options.front().first, "comes before any operation"));
        }
        const StepSpec *spec = findStep(seg.words[0]);
        if (spec == nullptr) {
            return Outcome::usage(about(seg.words[0], "is not an operation; see qximg --help"));
        }
        if (!available(*spec)) {
            return Outcome::usage(std::string(spec->name) + " is not available in this build");
        }
        std::vector<std::string> args(seg.words.begin() + 1, seg.words.end());
        if (last) {
            const size_t need = spec->args.size();
            if (args.size() < need + minFiles || args.size() - need > maxFiles) {
                std::string usage = spec->name;
                for (const ArgSpec &a : spec->args) usage += std::string(" ") + a.name;
                const char *tail = maxFiles == 2 ? " INPUT OUTPUT" : " INPUT...";
                return Outcome::usage(about(spec->name, "expects " + usage + tail + " (see qximg " +
                                                            spec->name + " --help)"));
            }
            files.assign(args.begin() + static_cast<std::ptrdiff_t>(need), args.end());
            args.resize(need);
        }
        Step step;
        Outcome r = parseStep(*spec, args, seg.options, step);
        if (!r.ok()) return r;
        pipeline.steps.push_back(std::move(step));
    }
    return Outcome::success();
}

Outcome applyRegion(Image &image, const Globals &g, const std::string &file) {
    const int32_t w = image.width(), h = image.height();
    if (g.region) {
        const ZoRect &r = *g.region;
        if (r.right > w || r.bottom > h) {
            return Outcome::usage(about("--region " + g.regionText,
                                        "lies outside " + file + " (" + std::to_string(w) + " x " +
                                            std::to_string(h) + " pixels)"));
        }
    }
    if (g.mask.empty()) {
        if (g.region && Zo_SetBitmapRegionRect(image.desc(), &*g.region) != RC_SUCCESS) {
            return Outcome::failed(about(file, "the region cannot be set"));
        }
        return Outcome::success();
    }
    Image mask;
    Outcome r = readImage(g.mask, mask);
    if (!r.ok()) return r;
    if (mask.width() != w || mask.height() != h) {
        return Outcome::usage(about("--mask " + g.mask, "is " + std::to_string(mask.width()) + " x " +
                                                            std::to_string(mask.height()) + " pixels, " + file +
                                                            " is " + std::to_string(w) + " x " +
                                                            std::to_string(h)));
    }
    std::vector<uint8_t> inside(static_cast<size_t>(w) * static_cast<size_t>(h));
    RowForms forms(mask);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *gray = forms.gray(y);
        uint8_t *row = inside.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        const bool rowIn = !g.region || (y >= g.region->top && y < g.region->bottom);
        for (int32_t x = 0; x < w; ++x) {
            const bool colIn = !g.region || (x >= g.region->left && x < g.region->right);
            row[x] = (rowIn && colIn && gray[x] != 0) ? 1 : 0;
        }
    }
    if (!forms.ok()) return Outcome::failed(about(g.mask, "the mask's rows could not be read"));
    if (Zo_SetBitmapRegionMask(image.desc(), inside.data(), w) != RC_SUCCESS) {
        return Outcome::failed(about(file, "the mask cannot be set as a region"));
    }
    return Outcome::success();
}

std::string statusText(const std::string &operation, int rc) {
    switch (rc) {
    case RC_NO_MEMORY: return "not enough memory";
    case RC_BAD_BITMAP: return "the library cannot work on this image (it reports a bad bitmap)";
    case RC_BAD_PARAMETER: return "the library refused the arguments";
    case 0:
        if (operation == "morph") return "a 1-bit image needs a black-and-white palette for morph";
        break;
    default: break;
    }
    return "failed with status " + std::to_string(rc);
}

Outcome runStep(const Step &step, Image &image, const std::string &file, StepReport &report) {
    clearProgressRefused();
    const int rc = step.spec->run(operations(), image.desc(), step, report);
    if (rc == RC_SUCCESS) return Outcome::success();
    if (progressRefused() || cancelRequested()) return Outcome::cancelled();
    return Outcome::failed(about(file, std::string(step.spec->name) + ": " + statusText(step.spec->name, rc)));
}

Outcome processFile(const Pipeline &pipeline, const Globals &g, const std::string &input,
                    const std::string &output, std::vector<std::string> &reports) {
    Image image;
    Outcome r = readImage(input, image);
    if (!r.ok()) return r;
    if (image.meta.pages > 1) {
        std::fprintf(stderr, "qximg: %s: note: only the first of its %d pages is read\n", input.c_str(),
                     image.meta.pages);
    }
    if (cancelRequested()) return Outcome::cancelled();
    r = applyRegion(image, g, input);
    if (!r.ok()) return r;
    const int count = static_cast<int>(pipeline.steps.size());
    for (int i = 0; i < count; ++i) {
        const Step &step = pipeline.steps[static_cast<size_t>(i)];
        beginStep(step.spec->name, i, count);
        StepReport report;
        r = runStep(step, image, input, report);
        if (!report.line.empty()) reports.push_back(report.line);
        if (!r.ok()) {
            endBar();
            return r;
        }
    }
    endBar();
    if (cancelRequested()) return Outcome::cancelled();
    WriteOptions options;
    options.jpegQuality = g.quality;
    return writeImage(image, output, options);
}

}  // namespace qxtool
