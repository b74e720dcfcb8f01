// Help pages built from the catalogue (ranges and units come from the same
// table the parser checks against) plus the fixed pages of the other
// subcommands. O(catalogue) per page.
#include "cli/help.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "cli/catalogue.h"

namespace qxtool {
namespace {

// Writes the tool's help to standard output and a short hint to standard error. printOverview
// lists every catalogue entry with its usage line, then the other commands and the two long texts
// kRunOptions and kFiles. printCommandHelp first lets printFixedHelp try the name, and only then
// looks it up in the catalogue and builds the page from the entry's arguments and options. The
// helpers that wrap lines count columns themselves, so what is printed before them must match the
// column they start from. Nothing is kept between calls.
const char *kFiles =
    "Files: PNG (palette, gray 1/2/4/8/16, RGB, RGBA), TIFF (every page; 1-bit including CCITT G4,\n"
    "gray, palette, RGB, CMYK, gray+alpha), JPEG (gray, RGB, CMYK), PNM (PBM, PGM, PPM) and PDF.\n"
    "The input's format is told by its contents, the output's by its extension:\n"
    ".png .tif .tiff .jpg .jpeg .pnm .pbm .pgm .ppm .pdf. '-' as INPUT reads standard input, as\n"
    "OUTPUT writes standard output (give --format). Depth, palette, resolution, compression and\n"
    "TIFF orientation are kept where the output format can hold them; 16-bit samples are reduced\n"
    "to 8. JPEG EXIF and TIFF orientations that exchange rows and columns are turned upright on\n"
    "reading. PNM: .pbm takes only black and white (1-bit, or any image whose pixels are all\n"
    "black or white), .pgm makes colour gray by luminance (2R + 5G + B + 4) / 8 and says so, .ppm\n"
    "widens to RGB, .pnm picks the smallest that holds the image. Every page of a TIFF or PDF\n"
    "runs the operations (--pages picks some; a TIFF or PDF output keeps the others as they were);\n"
    "PNG, JPEG and PNM hold one page: choose it with --pages N or name the output page-%03d.png\n"
    "for one file per page. The output is written to an unnamed temporary file beside it and put\n"
    "in place only when everything succeeded; a second signal exits at once.\n";

// Limits and defaults here are typed by hand: quality 1 to 100 with 90 as default repeats
// applyRunOption and Globals, so a change there needs one here. printOverview shows this text; a
// command's own page just names the options.
const char *kRunOptions =
    "Options for every operation:\n"
    "  --region L,T,R,B   work only inside this rectangle (pixels from the top-left corner;\n"
    "                     RIGHT and BOTTOM exclusive, within the image)\n"
    "  --mask FILE        work only where FILE (same size) is not black\n"
    "  --pages LIST       only these pages of a multi-page file, as in 1,3-5\n"
    "  --bits N           write at 1 bit (black and white), 8 (gray) or 24 (colour); gray and\n"
    "                     black and white come from luminance (2R + 5G + B + 4) / 8\n"
    "  --level L          for --bits 1: luminance 0 to 255 at and above which a pixel is white\n"
    "                     (default 128), or otsu or sauvola (as binarize otsu or sauvola)\n"
    "  --keep-orientation leave JPEG EXIF and TIFF orientations as stored (a TIFF output keeps\n"
    "                     the tag)\n"
    "  --format EXT       the format of standard output: png, tif, jpg, pnm, pbm, pgm, ppm, pdf\n"
    "  --dpi N            PDF pages that are not one image are rendered at N dpi (default 300)\n"
    "  --quality Q        JPEG output quality, 1 to 100 (default 90)\n"
    "  --compression C    PNG output compression, 0 (stored) to 9 (smallest), fast (1), default\n"
    "                     (5) or best (9)\n"
    "  --memory-limit S   memory a file may take (in batch, the files at work together), such\n"
    "                     as 500M or 4G, or none; default 3/4 of the memory available at start.\n"
    "                     A file whose header shows it cannot fit is refused before it is read.\n"
    "  --threads N        threads each operation may use, 1 to 256 (default: every online\n"
    "                     processor); the output is the same for every count. batch shares\n"
    "                     them between the files at work; --threads 1 runs on one thread\n"
    "  --quiet, -q        no progress bar (it is shown only when standard error is a terminal)\n"
    "  --help, -h         this text, or qximg OPERATION --help\n"
    "  --version          the tool's version and those of its codec libraries\n";

// Prints text from the current column `at`, wrapped before column 92, with
// continuation lines indented by `indent`.
void printWrapped(const std::string &text, size_t at, size_t indent) {
    size_t column = at;
    size_t i = 0;
    // Words are cut at single spaces, so two spaces in a row give an empty word and stay visible
    // as two unless the line breaks there. Empty text prints just the newline.
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(i, end - i);
        // A word moves to a new line when it and the space before it would pass column 92: at
        // column 80 eleven letters still fit, twelve do not. A word that starts at the indent is
        // printed however long it is, since another break would gain no room.
        if (column > indent && column + 1 + word.size() > 92) {
            std::printf("\n%*s", static_cast<int>(indent), "");
            // The first word of the text gets no space before it. The second test serves an indent
            // smaller than at: with at 21 and indent 2, a wrapped line at column 7 is not past 21
            // yet still needs its space.
            column = indent;
        } else if (column > at || (column > indent && i > 0)) {
            std::printf(" ");
            ++column;
        }
        std::printf("%s", word.c_str());
        column += word.size();
        i = end + 1;
    }
    std::printf("\n");
}

// Name, then the arguments in the order parseStep expects them, then each option in brackets. An
// option whose argument has an empty name is shown as the bare flag. The names are dereferenced,
// so they must not be null.
std::string usageOf(const StepSpec &s) {
    std::string u = s.name;
    for (const ArgSpec &a : s.args) u += std::string(" ") + a.name;
    for (const OptionSpec &o : s.options)
        u += std::string(" [") + o.flag + (*o.arg.name ? std::string(" ") + o.arg.name : "") + "]";
    return u;
}

// flag is null for a positional argument, which is shown by its name alone.
void printArg(const ArgSpec &a, const char *flag) {
    const std::string head = flag != nullptr ? std::string(flag) + (*a.name ? " " : "") + a.name : std::string(a.name);
    // Two spaces, a field of 18 and one space make 21 columns, the at and indent given to
    // printWrapped below. A new width here needs both numbers changed there.
    std::printf("  %-18s ", head.c_str());
    std::string text = a.meaning;
    // Only Number arguments show their range: min 1, max 9 and unit pixels put "1 to 9, pixels: "
    // before the meaning. For the other kinds the meaning text stands alone.
    if (a.kind == ArgKind::Number && *a.name) {
        text = std::to_string(a.min) + " to " + std::to_string(a.max) + ", " + a.unit + ": " + text;
    }
    printWrapped(text, 21, 21);
}

// Shows each name with its number, since parseArgument accepts either. column starts at 1 for the
// space printed after the title, and every item brings its own leading space. An item that would
// pass column 92 moves to the next line whole, so a name and its number stay together.
void printNames(const char *title, const std::vector<Choice> &names) {
    std::printf("%s\n ", title);
    size_t column = 1;
    for (const Choice &c : names) {
        std::string item = " ";
        item.append(c.name).append(" (").append(std::to_string(c.value)).append(")");
        if (column + item.size() > 92) {
            std::printf("\n ");
            column = 1;
        }
        std::printf("%s", item.c_str());
        column += item.size();
    }
    std::printf("\n");
}

// Returns false, having printed nothing, when c has no fixed page; printCommandHelp then tries the
// catalogue. The page texts are themselves printf formats, so a percent sign added to one has to
// be doubled.
bool printFixedHelp(const std::string &c) {
    if (c == "info") {
        std::printf("usage: qximg info FILE...\n\n"
                    "Prints each file's format and, for every page, how the file stores it (bits per\n"
                    "sample, samples, colour model, compression) and the bitmap the library works on: size,\n"
                    "depth, palette, gray kind (1: gray ramp, 2: reversed ramp, 0: neither), number of\n"
                    "distinct colours, resolution, orientation and what the reader decided.\n");
    } else if (c == "histogram") {
        std::printf("usage: qximg histogram FILE [--channel CHANNEL] [--plot PLOT.png] [--region L,T,R,B]\n"
                    "                        [--mask FILE]\n\n"
                    "Prints the counts of the 256 levels of one channel as a table (level, count).\n"
                    "  --channel CHANNEL  luminance ((2R + 5G + B + 4) / 8, default), red, green or blue\n"
                    "  --plot PLOT.png    also draws the histogram into an image file (514 x 202 pixels)\n");
    } else if (c == "separate") {
        std::printf("usage: qximg separate KIND INPUT OUTPUT\n\n"
                    "Splits a colour image into 8-bit gray planes, one file per component, named after\n"
                    "OUTPUT: out.png gives out-blue.png, out-green.png, out-red.png for KIND bgr.\n"
                    "  KIND   bgr (blue, green, red), cmyk (cyan, magenta, yellow, black), hsv (hue,\n"
                    "         saturation, value), hls (hue, lightness, saturation), ycbcr (y, cb, cr);\n"
                    "         or 0 to 4 in that order\n");
    } else if (c == "merge") {
        std::printf("usage: qximg merge KIND PLANE0 PLANE1 PLANE2 [PLANE3] OUTPUT\n\n"
                    "Merges planes (any depth; read as gray) into a 24-bit colour image covering the area\n"
                    "all planes share. KIND as for separate; cmyk takes four planes, the others three.\n");
    } else if (c == "batch") {
        std::printf("usage: qximg batch [--jobs N | --dask ADDRESS] [--threads N] --output-dir DIR [--format EXT]\n"
                    "                   OPERATION [ARGS...] [+ OPERATION [ARGS...]]... INPUT...\n\n"
                    "Runs the pipeline on every INPUT, N files at a time (default: one per thread of --threads,\n"
                    "which is every processor unless given), and writes DIR/<input's name> (with extension\n"
                    "EXT when given). The threads are shared out: each of the N files at work uses\n"
                    "--threads / N of them (at least 1). Each file runs on a fresh thread, so noise is the\n"
                    "same as in a single run. One line names every file that failed; the exit status is 0\n"
                    "only when all succeeded. A file starts only when its expected memory fits beside the\n"
                    "files at work (see --memory-limit).\n"
                    "  --jobs N         1 to 256 files at a time\n"
                    "  --threads N      1 to 256 threads in all, shared between the files at work\n"
                    "  --output-dir DIR the folder for the outputs (made when missing; never an input's)\n"
                    "  --format EXT     png, tif, jpg, pnm, pbm, pgm, ppm or pdf\n"
                    "  --dask ADDRESS   run the files on a Dask cluster (its scheduler, e.g. tcp://host:8786)\n"
                    "                   through the Python package (make python; QXIMG_PYTHON names the\n"
                    "                   interpreter, default /usr/bin/python3); outputs and lines as here\n");
    } else if (c == "sample") {
        std::printf("usage: qximg sample page OUTPUT [--angle HUNDREDTHS] [--specks N] [--seed S]\n\n"
                    "Draws a text-like 300 dpi A4 page (2480 x 3508, 1-bit: lines of word-like blobs) tilted\n"
                    "by a known angle and sprinkled with isolated specks, to try deskew and despeckle on.\n"
                    "  --angle HUNDREDTHS  -4500 to 4500 hundredths of a degree, lines rising to the right\n"
                    "                      when positive (default 150 = 1.5 degrees)\n"
                    "  --specks N          0 to 1000000 isolated black specks (default 3000)\n"
                    "  --seed S            0 to 4294967295, the layout's random seed (default 1)\n"
                    "  --size WxH          another page size in pixels (default 2480x3508)\n");
    } else {
        return false;
    }
    // Three of the commands depend on one library function each. When the build lacks it the page
    // is still shown, followed by a line saying so; null means there is nothing to check.
    const char *needs = c == "separate" ? "Zo_ColorSeparateBitmap"
                        : c == "merge"  ? "Zo_ColorMergeBitmap"
                        : c == "histogram" ? "Zo_GetBitmapHistogram"
                                           : nullptr;
    if (needs != nullptr && !exported(needs)) std::printf("\n(%s is not available in this build.)\n", c.c_str());
    return true;
}

}  // namespace

// Goes to standard error because standard output may be carrying an image, when OUTPUT is '-'.
void printUsageHint() {
    std::fprintf(stderr, "usage: qximg OPERATION [ARGS...] [+ OPERATION [ARGS...]]... INPUT OUTPUT\n"
                         "       (qximg --help lists the operations)\n");
}

// A new catalogue entry appears here by itself. A new command outside the catalogue needs a usage
// line at the top, a row among the other commands and a page in printFixedHelp.
void printOverview() {
    std::printf(
        "usage: qximg OPERATION [ARGS...] [+ OPERATION [ARGS...]]... INPUT OUTPUT [OPTIONS]\n"
        "       qximg info FILE...\n"
        "       qximg histogram FILE [--channel CHANNEL] [--plot PLOT.png]\n"
        "       qximg separate KIND INPUT OUTPUT\n"
        "       qximg merge KIND PLANE0 PLANE1 PLANE2 [PLANE3] OUTPUT\n"
        "       qximg batch [--jobs N] --output-dir DIR OPERATION [ARGS...] [+ ...] INPUT...\n"
        "       qximg sample page OUTPUT [--angle HUNDREDTHS] [--specks N] [--seed S]\n"
        "       qximg COMMAND --help            qximg --version\n\n"
        "Operations (join several with '+': they run in order on one read and one write):\n");
    for (const StepSpec &s : catalogue()) {
        // A usage longer than 32 characters is not cut; it pushes its summary to the right.
        // Entries the build lacks stay in the list with a note.
        std::printf("  %-32s %s%s\n", usageOf(s).c_str(), s.summary,
                    available(s) ? "" : " (not available in this build)");
    }
    const char *missing = " (not available in this build)";
    // The separate and merge rows have a third %s for the note, an empty string when the function
    // is there. The arguments must follow the rows: two, two, three, three, two, two.
    std::printf("\nOther commands:\n"
                "  %-32s %s\n  %-32s %s\n  %-32s %s%s\n  %-32s %s%s\n  %-32s %s\n  %-32s %s\n\n",
                "info FILE...", "size, depth, palette, gray kind and colour count",
                "histogram FILE", "the 256 counts of a channel, and a plot",
                "separate KIND IN OUT", "colour planes as gray files", exported("Zo_ColorSeparateBitmap") ? "" : missing,
                "merge KIND PLANES... OUT", "planes back into colour",
                exported("Zo_ColorMergeBitmap") ? "" : missing,
                "batch ...", "a pipeline over many files on several threads",
                "sample page OUT", "a generated tilted, specked page to try deskew and despeckle on");
    // Passed as arguments, not as the format: kFiles contains page-%03d.png, which printf would
    // otherwise take as a conversion with no argument.
    std::printf("%s\n%s\n", kRunOptions, kFiles);
    // The cancel codes are 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143,
    // SIGHUP 1 gives 129.
    std::printf("Exit status: 0 success, 1 an operation or a file failed, 2 usage error, 130, 143 or 129\n"
                "cancelled by SIGINT (Ctrl-C), SIGTERM or SIGHUP (no output is written).\n");
}

// A fixed page wins over a catalogue entry of the same name. False means neither knows the command
// and nothing was printed, so the caller can still report it.
bool printCommandHelp(const std::string &command) {
    if (printFixedHelp(command)) return true;
    const StepSpec *s = findStep(command);
    if (s == nullptr) return false;
    std::string summary = s->summary;
    // Works on a copy, so the catalogue's own text stays as the overview prints it; the full stop
    // comes from the format below. The cast to unsigned char is needed because toupper is
    // undefined for negative values other than EOF.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::printf("usage: qximg %s INPUT OUTPUT [OPTIONS]\n\n%s.\n", usageOf(*s).c_str(), summary.c_str());
    if (!available(*s)) std::printf("(%s is not available in this build.)\n", s->name);
    if (!s->args.empty() || !s->options.empty()) std::printf("\n");
    for (const ArgSpec &a : s->args) printArg(a, nullptr);
    for (const OptionSpec &o : s->options) printArg(o.arg, o.flag);
    if (s->details != nullptr) {
        std::printf("\n");
        // The cursor is at the start of a line and the text uses the full width, hence 0 for both
        // the start column and the indent.
        printWrapped(s->details, 0, 0);
    }
    // The name lists come after the details, and only on pages whose arguments take a kernel or an
    // element.
    for (const ArgSpec &a : s->args) {
        if (a.kind == ArgKind::KernelFile) printNames("\nPredefined kernels:", kernelNames());
        if (a.kind == ArgKind::ElementFile) printNames("\nPredefined elements:", elementNames());
    }
    // The " ..." stands for the operation's arguments and is left out when it has none.
    std::printf("\nChain it with others: qximg %s%s + despeckle IN OUT. Run-wide options: --region,\n"
                "--mask, --pages, --bits, --level, --keep-orientation, --format, --quality, --compression,\n"
                "--threads, --quiet (qximg --help).\n",
                s->name, s->args.empty() ? "" : " ...");
    return true;
}

}  // namespace qxtool
