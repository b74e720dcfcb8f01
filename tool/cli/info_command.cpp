// qximg info: what each file holds, page by page: the file's own form
// (samples, depth, colour model, compression) and the bitmap the library
// works on (size, depth, palette, gray kind, distinct colours), resolution,
// orientation and what the reader decided. O(pixels) per
// file for the colour count, done by the library.
#include <cstdio>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/progress.h"

namespace qxtool {
namespace {

// Up to 8 bits the pixels are palette indices, so the entry count is reported too; above that the
// text names the layout, and a depth other than 16 or 24 gets the RGB and alpha wording.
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

// Kinds other than 1 and 2 share the text that starts with 0.
const char *grayKindText(int kind) {
    switch (kind) {
    case 1: return "1 (gray ramp: values are intensities)";
    case 2: return "2 (reversed gray ramp: 0 is white)";
    default: return "0 (colour, or not a gray ramp)";
    }
}

// describePage skips value 1, so from there the default text appears just for values outside 1 to
// 8.
const char *orientationText(int o) {
    switch (o) {
    case 2: return "columns right to left";
    case 3: return "rows bottom to top, columns right to left";
    case 4: return "rows bottom to top";
    case 5: return "rows and columns exchanged";
    case 6: return "turned a quarter counter-clockwise in the file";
    case 7: return "exchanged and turned a half";
    case 8: return "turned a quarter clockwise in the file";
    default: return "as stored";
    }
}

// Zero bits per sample means the file's form is not known here; the empty result makes
// describePage leave out its "stored as" line.
std::string fileFormText(const ImageMeta &m) {
    const FileForm &f = m.file;
    if (f.bitsPerSample == 0) return "";
    std::string text = std::to_string(f.bitsPerSample) + (f.bitsPerSample == 1 ? " bit" : " bits") + " per sample, " +
                       std::to_string(f.samples) + (f.samples == 1 ? " sample" : " samples") + " per pixel, " + f.model;
    if (!f.compression.empty()) text += ", compression " + f.compression;
    return text;
}

// Prints one page and stops early just for a cancel. In a paged file the format has been printed
// once by describe, so here it appears for single-page files alone, and the deeper indent sets the
// lines under their page heading.
Outcome describePage(Image &image, bool paged) {
    const ImageMeta &m = image.meta;
    const char *indent = paged ? "    " : "  ";
    if (paged) std::printf("  page %d of %d\n", m.page, m.pages);
    if (!paged) std::printf("  format:      %s\n", formatName(m.format));
    const std::string form = fileFormText(m);
    if (!form.empty()) std::printf("%sstored as:   %s\n", indent, form.c_str());
    std::printf("%ssize:        %d x %d pixels\n", indent, image.width(), image.height());
    std::printf("%sbitmap:      %s\n", indent, depthText(image).c_str());
    std::printf("%sgray kind:   %s\n", indent, grayKindText(image.grayKind()));
    // The table entry is null where the library lacks the operation; the page is then described
    // without a count.
    if (const auto count = operations().colorCount) {
        beginStep("colours", 0, 1);
        uint32_t colours = 0;
        clearProgressRefused();
        const int rc = count(image.desc(), &colours);
        endBar();
        if (rc == RC_SUCCESS) {
            std::printf("%scolours:     %u\n", indent, colours);
        } else if (progressRefused() || cancelRequested()) {
            return Outcome::cancelled();
        } else {
            std::printf("%scolours:     (%s)\n", indent, statusText("colours", rc).c_str());
        }
    } else {
        std::printf("%scolours:     (not available in this build)\n", indent);
    }
    if (m.dpiX > 0) std::printf("%sresolution:  %.0f x %.0f dpi\n", indent, m.dpiX, m.dpiY);
    if (m.fileOrientation != 1) {
        // A TIFF with orientation 3 gets the first wording; a TIFF with 6, or another format with
        // 3, gets the second.
        std::printf("%sorientation: %d (%s; %s)\n", indent, m.fileOrientation, orientationText(m.fileOrientation),
                    m.fileOrientation <= 4 && m.format == FileFormat::Tiff ? "undone on reading, kept on writing"
                                                                           : "turned upright on reading");
    }
    if (!m.note.empty()) std::printf("%snote:        %s\n", indent, m.note.c_str());
    return Outcome::success();
}

Outcome describe(const std::string &path) {
    std::vector<Image> pages;
    Outcome r = readPages(path, pages, ReadOptions{});
    if (!r.ok()) return r;
    // Taken from the page total in the metadata, which is also what the heading prints.
    const bool paged = pages.front().meta.pages > 1;
    std::printf("%s\n", path.c_str());
    if (paged) std::printf("  format:      %s, %d pages\n", formatName(pages.front().meta.format), pages.front().meta.pages);
    for (Image &image : pages) {
        r = describePage(image, paged);
        if (!r.ok()) return r;
    }
    return Outcome::success();
}

}  // namespace

Outcome runInfo(CommandLine &line) {
    Segment &seg = line.segments[0];
    Outcome r = refuseLeftOptions(seg, "info");
    if (!r.ok()) return r;
    // words[0] is the subcommand itself, so at least two words are needed and the loop below
    // starts at 1.
    if (line.segments.size() != 1 || seg.words.size() < 2) {
        return Outcome::usage("info: expects FILE... (see qximg info --help)");
    }
    Outcome worst = Outcome::success();
    for (size_t i = 1; i < seg.words.size(); ++i) {
        r = describe(seg.words[i]);
        // A cancel ends the whole run, while a file that fails is reported and the next one still
        // gets its turn.
        if (r.exit == Exit::Cancelled) return r;
        if (!r.ok()) {
            // Pushes out the buffered descriptions first, so that the error line follows them when
            // both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "qximg: %s\n", r.message.c_str());
            // The message stays empty because the reason has just been printed; the exit status
            // still tells that at least one file failed, even if later ones succeed.
            worst = Outcome{Exit::Failed, ""};
        }
    }
    return worst;
}

}  // namespace qxtool
