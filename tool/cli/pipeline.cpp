// Pipeline parsing and running: steps in order on one image, progress per
// step, region and mask set once, output written only when all went well.
// O(pixels x steps) in the library; the mask is built in one O(pixels) pass.
#include "cli/pipeline.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "cli/progress.h"
#include "io/depth.h"
#include "io/row_forms.h"

namespace qxtool {

// Turns each segment into a Step: its first word picks the operation and the rest are arguments.
// In the last segment the words after the operation's own arguments are split off as files. On a
// usage error the steps parsed so far remain in the pipeline, so callers must check the outcome
// before using it.
Outcome parsePipeline(std::vector<Segment> segments, size_t minFiles, size_t maxFiles,
                      Pipeline &pipeline, std::vector<std::string> &files) {
    pipeline.steps.clear();
    files.clear();
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment &seg = segments[i];
        const bool last = i + 1 == segments.size();
        // No words means either nothing stands beside a '+' or an option came before an operation;
        // the message tells the two apart by whether options are present.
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
            // The lower bound is tested first, because the sizes are unsigned and args.size() -
            // need would wrap if there were fewer words than arguments. With one argument and
            // exactly two files wanted, three words pass, two are too few, and four fail as 4 - 1
            // = 3 exceeds 2.
            if (args.size() < need + minFiles || args.size() - need > maxFiles) {
                std::string usage = spec->name;
                for (const ArgSpec &a : spec->args) usage += std::string(" ") + a.name;
                const char *tail = maxFiles == 2 ? " INPUT OUTPUT" : " INPUT...";
                return Outcome::usage(about(spec->name, "expects " + usage + tail + " (see qximg " +
                                                            spec->name + " --help)"));
            }
            // The files must be copied out before the resize drops them; parseStep then sees the
            // operation's arguments alone.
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

// The caller's image is replaced just when everything went well; on a failure it is left as it
// was.
Outcome readOnePage(const std::string &path, const Globals &g, Image &image) {
    if (g.pages.size() > 1) return Outcome::usage(about("--pages " + g.pagesText, "this command works on one page"));
    std::vector<Image> pages;
    ReadOptions options;
    // Without --pages, page 1 alone is requested, yet its metadata still carries the file's page
    // total. A three-page file is therefore refused below after one page was requested, while
    // --pages 2 on the same file is accepted.
    options.pages = g.pages.empty() ? std::vector<int>{1} : g.pages;
    options.dpi = g.dpi;
    options.keepOrientation = g.keepOrientation;
    Outcome r = readPages(path, pages, options);
    if (!r.ok()) return r;
    if (g.pages.empty() && pages.front().meta.pages > 1) {
        return Outcome::failed(about(path, "has " + std::to_string(pages.front().meta.pages) +
                                               " pages and this command works on one; choose it with --pages N"));
    }
    image = std::move(pages.front());
    return Outcome::success();
}

// Leaves the image with no new region, a rectangle, or a mask. When both options are given they
// are combined into one mask, so a pixel must lie in the rectangle and be nonzero in the mask
// image.
Outcome applyRegion(Image &image, const Globals &g, const std::string &file) {
    const int32_t w = image.width(), h = image.height();
    if (g.region) {
        const ZoRect &r = *g.region;
        // The right and bottom edges are exclusive, so right may equal the width: on a 100-pixel
        // row, 100 is accepted and 101 refused.
        if (r.right > w || r.bottom > h) {
            return Outcome::usage(about("--region " + g.regionText,
                                        "lies outside " + file + " (" + std::to_string(w) + " x " +
                                            std::to_string(h) + " pixels)"));
        }
    }
    // With no mask the rectangle goes to the library as it is; with neither option nothing is set
    // and the call succeeds.
    if (g.mask.empty()) {
        if (g.region && Zo_SetBitmapRegionRect(image.desc(), &*g.region) != RC_SUCCESS) {
            return Outcome::failed(about(file, "the region cannot be set"));
        }
        return Outcome::success();
    }
    Image mask;
    Outcome r = readImage(g.mask, mask);
    if (!r.ok()) return r;
    // The mask is matched pixel for pixel without scaling, so its size must equal the image's,
    // even when a region covers just part of it.
    if (mask.width() != w || mask.height() != h) {
        return Outcome::usage(about("--mask " + g.mask, "is " + std::to_string(mask.width()) + " x " +
                                                            std::to_string(mask.height()) + " pixels, " + file +
                                                            " is " + std::to_string(w) + " x " +
                                                            std::to_string(h)));
    }
    // One byte per pixel with rows packed at w bytes, which is the row length handed to the
    // library below. Widening before the multiplication keeps large images from overflowing 32
    // bits.
    std::vector<uint8_t> inside(static_cast<size_t>(w) * static_cast<size_t>(h));
    RowForms forms(mask);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *gray = forms.gray(y);
        uint8_t *row = inside.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        const bool rowIn = !g.region || (y >= g.region->top && y < g.region->bottom);
        for (int32_t x = 0; x < w; ++x) {
            const bool colIn = !g.region || (x >= g.region->left && x < g.region->right);
            // Any nonzero gray counts as inside, so a value of 1 selects the pixel as fully as 255
            // does.
            row[x] = (rowIn && colIn && gray[x] != 0) ? 1 : 0;
        }
    }
    // Row failures are checked once after the loop, and before the mask reaches the image.
    if (!forms.ok()) return Outcome::failed(about(g.mask, "the mask's rows could not be read"));
    if (Zo_SetBitmapRegionMask(image.desc(), inside.data(), w) != RC_SUCCESS) {
        return Outcome::failed(about(file, "the mask cannot be set as a region"));
    }
    return Outcome::success();
}

// Status 0 has its own wording for morph; for other operations it breaks out to the general line
// and reads "failed with status 0".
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

// Works on the image in place. Notes from the step are printed whether it succeeded or not, and on
// failure the step's own error text is preferred to the general wording for the status.
Outcome runStep(const Step &step, Image &image, const std::string &file, StepReport &report) {
    clearProgressRefused();
    const int rc = step.spec->run(operations(), image.desc(), step, report);
    for (const std::string &note : report.notes) std::fprintf(stderr, "qximg: %s\n", about(file, note).c_str());
    if (rc == RC_SUCCESS) {
        // An odd number of quarter turns exchanges width and height, so the resolutions must
        // follow: 300 x 200 dpi becomes 200 x 300 after one or three turns and stays as it is
        // after two.
        if (report.quarterTurns % 2 != 0) std::swap(image.meta.dpiX, image.meta.dpiY);
        return Outcome::success();
    }
    // Tested before the status is put in words, so that a step stopped by the user is reported as
    // cancelled and not as a failed operation.
    if (progressRefused() || cancelRequested()) return Outcome::cancelled();
    const std::string why = report.error.empty() ? statusText(step.spec->name, rc) : report.error;
    return Outcome::failed(about(file, std::string(step.spec->name) + ": " + why));
}

namespace {

// Which pages run the pipeline and which are written: every page of a TIFF
// or PDF output (those not selected as they were read), else the selected
// pages only, each to its own file when the name holds %d.
struct PagePlan {
    std::vector<size_t> run;    // indices into the pages read
    std::vector<size_t> write;
};

bool holdsPages(const OutputFormat &out) { return out.format == FileFormat::Tiff || out.format == FileFormat::Pdf; }

// `selected`: the reader already kept only the --pages pages.
Outcome planPages(const std::vector<Image> &pages, const Globals &g, const std::string &input,
                  const std::string &output, const OutputFormat &out, bool selected, PagePlan &plan) {
    const size_t count = pages.size();
    // With no --pages, or when the reader has already filtered, every page at hand is chosen.
    std::vector<bool> chosen(count, g.pages.empty() || selected);
    // Skipped after filtering on read, because page numbers no longer match positions: if page 2
    // alone was read, it sits at index 0. Otherwise a page named twice just sets its flag again
    // and runs once.
    for (int p : selected ? std::vector<int>{} : g.pages) {
        if (p < 1 || static_cast<size_t>(p) > count) {
            return Outcome::failed(about(input, "has no page " + std::to_string(p) + " (it has " +
                                                    std::to_string(count) + "); see --pages " + g.pagesText));
        }
        chosen[static_cast<size_t>(p - 1)] = true;
    }
    const bool many = holdsPages(out);
    for (size_t i = 0; i < count; ++i) {
        if (chosen[i]) plan.run.push_back(i);
        // For a three-page input with --pages 2, a TIFF output runs index 1 and writes 0, 1 and 2,
        // while a PNG output gets the one page read and writes that.
        if (many || chosen[i]) plan.write.push_back(i);
    }
    // Several pages going to a one-page format need a page number in the name, and standard output
    // cannot be split into files, so it is refused even then.
    if (!many && plan.write.size() > 1 && !(hasPageNumber(output) && !isStandardStream(output))) {
        return Outcome::failed(about(input, "has " + std::to_string(plan.write.size()) + " pages and " +
                                                std::string(formatName(out.format)) +
                                                " holds one; choose one with --pages N, put %d in the output name "
                                                "for one file per page (page-%03d.png), or write a TIFF or PDF"));
    }
    return Outcome::success();
}

}  // namespace

Outcome processFile(const Pipeline &pipeline, const Globals &g, const std::string &input,
                    const std::string &output, std::vector<std::string> &reports) {
    size_t pages = 0;
    return processFile(pipeline, g, input, output, reports, pages);
}

// The output format is settled first, since it decides which pages to read. The steps then change
// the selected pages in place, and writing starts after all of them succeeded, so a failing step
// on a late page leaves the output unwritten.
Outcome processFile(const Pipeline &pipeline, const Globals &g, const std::string &input,
                    const std::string &output, std::vector<std::string> &reports, size_t &written) {
    written = 0;
    OutputFormat out;
    Outcome r = resolveOutputFormat(output, g.format, out);
    if (!r.ok()) return r;
    ReadOptions read;
    read.dpi = g.dpi;
    read.keepOrientation = g.keepOrientation;
    // Where only the selected pages are written, only they are read.
    const bool selectOnRead = !holdsPages(out) && !g.pages.empty();
    if (selectOnRead) read.pages = g.pages;
    std::vector<Image> pages;
    r = readPages(input, pages, read);
    if (!r.ok()) return r;
    PagePlan plan;
    r = planPages(pages, g, input, output, out, selectOnRead, plan);
    if (!r.ok()) return r;
    if (cancelRequested()) return Outcome::cancelled();
    // Uses the file's page total, so messages name the page even when just one was read.
    const bool paged = pages.front().meta.pages > 1;
    const int steps = static_cast<int>(pipeline.steps.size());
    const int total = static_cast<int>(plan.run.size()) * steps;
    for (size_t k = 0; k < plan.run.size(); ++k) {
        Image &image = pages[plan.run[k]];
        const std::string name = paged ? input + " page " + std::to_string(image.meta.page) : input;
        const std::string prefix = paged ? "page " + std::to_string(image.meta.page) + "/" +
                                               std::to_string(image.meta.pages) + " "
                                         : "";
        // Done for each page, since pages of one file may differ in size and the region or mask is
        // checked against each.
        r = applyRegion(image, g, name);
        if (!r.ok()) return r;
        for (int i = 0; i < steps; ++i) {
            const Step &step = pipeline.steps[static_cast<size_t>(i)];
            // Counts steps across pages: with two pages and three steps, the second page's first
            // step is number 3 of 6, counting from 0.
            beginStep(prefix + step.spec->name, static_cast<int>(k) * steps + i, total);
            StepReport report;
            r = runStep(step, image, name, report);
            // Collected before the failure check, so a line from a step that then fails still
            // reaches the caller.
            if (!report.line.empty()) reports.push_back(paged ? "page " + std::to_string(image.meta.page) + ": " + report.line
                                                              : report.line);
            if (!r.ok()) {
                endBar();
                return r;
            }
        }
        // Follows all the steps, so they work at the depth that was read; pages not selected keep
        // theirs.
        r = changeDepth(image, g.bits, g.level, name);
        if (!r.ok()) return r;
    }
    endBar();
    // The last chance to stop before the output is written.
    if (cancelRequested()) return Outcome::cancelled();
    std::vector<const Image *> toWrite;
    // These pointers lead into pages, which must not be resized until writePages returns.
    for (size_t i : plan.write) toWrite.push_back(&pages[i]);
    WriteOptions options;
    options.jpegQuality = g.quality;
    options.format = out;
    std::vector<std::string> notes;
    options.notes = &notes;
    r = writePages(toWrite, output, options);
    for (const std::string &note : notes) std::fprintf(stderr, "qximg: %s\n", note.c_str());
    // Stays 0 on every failure, so callers can add it to a total without looking at the outcome.
    if (r.ok()) written = toWrite.size();
    return r;
}

}  // namespace qxtool
