// Catalogue entries of the clean-up operations and their calls into the
// library; the measuring and dry-run forms read the image, report and write
// nothing. O(1) per call apart from the library's work.
#include "cli/cleanup_steps.h"

#include <cstdio>
#include <string>

#include "cli/cleanup_library.h"
#include "cli/library.h"
#include "cli/pipeline.h"
#include "io/formats.h"
#include "qxkrn_geometry.h"

namespace qxtool {
namespace {

// Lies outside the colour range 0 to 0xFFFFFF, so it cannot be mistaken for a colour the user
// gave.
constexpr int64_t kBackground = -1;
// clean takes dark areas touching the edge for a border up to this share of
// the page (a scanner edge is a few percent; a photo page is far more).
constexpr int64_t kCleanBorderLimit = 25;
// rotate's ANGLE is in hundredths of a degree.
constexpr int32_t kQuarterTurn = 9000;

int32_t i32(int64_t v) { return static_cast<int32_t>(v); }

std::string degrees(int32_t hundredths) {
    char text[48];
    const int32_t a = hundredths < 0 ? -hundredths : hundredths;
    std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "", a / 100, a % 100);
    return text;
}

// A switch is an ordinary number option limited to 0 and 1, which matches the =1 that the argument
// normaliser appends to a bare switch.
ArgSpec onOff(const char *meaning) { return {"", ArgKind::Number, 0, 1, "switch", meaning, {}}; }

// Shared by deskew and rotate, which both compare the value with kBackground to see whether a
// colour was given. A #RRGGBB value arrives here already turned into a number by the normaliser.
OptionSpec fillOption() {
    return {"--fill",
            {"FILL", ArgKind::NumberOrName, 0, 0xFFFFFF, "colour",
             "white, black, #RRGGBB or background (the most frequent level, white for documents; default)",
             {{"background", kBackground}, {"white", 0xFFFFFF}, {"black", 0}}},
            kBackground};
}

// Most frequent luminance of the whole image as a gray 0x00RRGGBB.
int backgroundFill(BitmapDescriptor *b, uint32_t &fill) {
    uint32_t counts[256];
    // The region is taken off for the count so that the whole image is measured, and put back
    // before the status is looked at, so a failed histogram does not leave the caller's bitmap
    // without its region.
    const ZoHandle region = b->Region;
    b->Region = 0;
    const int r = operations().histogram(b, counts, ZO_CHANNEL_LUMINANCE);
    b->Region = region;
    if (r != RC_SUCCESS) return r;
    uint32_t level = 0;
    // The strict comparison keeps the lower, darker level when two are equally frequent.
    for (uint32_t v = 1; v < 256; ++v)
        if (counts[v] > counts[level]) level = v;
    // The multiplication copies the level into all three colour bytes: 200, or 0xC8, becomes
    // 0xC8C8C8.
    fill = level * 0x010101u;
    return RC_SUCCESS;
}

// Meant for pages that were not judged skewed. The order of the tests matters: a level page is
// named first, then a confident measurement that stopped at the end of the search range, and what
// remains is put down to missing text lines.
std::string verdictReason(const ZoSkewMeasure &m) {
    const std::string c = "confidence " + std::to_string(m.confidence) + " of 1000";
    if (m.verdict == ZO_SKEW_LEVEL) return "it is level (" + c + ")";
    if (m.atLimit && m.confidence >= ZO_SKEW_TEXT_CONFIDENCE)
        return "the best slope is the steepest searched, the lines may be steeper than 10 degrees (" + c +
               "); --force turns it by " + degrees(m.angle) + " anyway";
    return "no clear lines of text (" + c + ", below " + std::to_string(ZO_SKEW_TEXT_CONFIDENCE) +
           ": a photo, a blank page or noise?); --force turns it anyway";
}

// Gives the angle in both units, so 150 reads as 1.50 degrees (150 hundredths).
std::string measureLine(const ZoSkewMeasure &m) {
    return "deskew: measured angle " + degrees(m.angle) + " degrees (" + std::to_string(m.angle) +
           " hundredths), confidence " + std::to_string(m.confidence) + " of 1000";
}

void limitNote(const ZoSkewMeasure &m, StepReport &report) {
    if (m.atLimit)
        report.notes.push_back("deskew: note: the angle is at the edge of the range searched (+-10.19 degrees); "
                               "the page may be skewed further");
}

int runDeskew(const Operations &, BitmapDescriptor *b, const Step &s, StepReport &report) {
    // Options are read by position, in the order deskewStep declares them: 0 is --force, 1 is
    // --fine and 2 is --fill. Reordering them there without changing the indexes here would swap
    // their meanings.
    const bool force = s.options[0] != 0, fine = s.options[1] != 0;
    uint32_t flags = (force ? ZO_SKEW_FORCE : 0) | (fine ? ZO_SKEW_FINE : 0);
    uint32_t fill = 0;
    // The flag is what tells the library that a colour was chosen. Black is 0, the same as the
    // initial value of fill, so the number alone could not show the difference.
    if (s.options[2] != kBackground) {
        flags |= ZO_SKEW_FILL;
        fill = static_cast<uint32_t>(s.options[2]);
    }
    ZoSkewMeasure m{};
    // One call both measures and turns; m brings back the angle, confidence and verdict from which
    // the report below is worded.
    const int r = cleanupOperations().straighten(b, &m, flags, fill);
    if (r != RC_SUCCESS) return r;
    report.line = measureLine(m);
    // When no text was recognised and the confidence is low, the angle means little, so the note
    // about the edge of the range is left out.
    if (m.verdict != ZO_SKEW_NOT_TEXT || m.confidence >= ZO_SKEW_TEXT_CONFIDENCE) limitNote(m, report);
    // With --force the page is turned whatever the verdict, so the words about leaving it as it is
    // apply only without it.
    if (m.verdict != ZO_SKEW_SKEWED && !force) {
        // The short form on the report line (batch names the file there),
        // the reason on standard error.
        report.line += m.verdict == ZO_SKEW_LEVEL ? "; level, left as it is" : "; left as it is";
        report.notes.push_back("deskew: page left as it is: " + verdictReason(m));
    }
    return RC_SUCCESS;
}

// The rectangle's right and bottom lie one past the last column and row kept, so its width is
// right - left. It is taken by value so that a temporary can be passed and its address handed on.
int cropTo(BitmapDescriptor *b, ZoRect rect) { return cleanupOperations().crop(b, &rect); }

// Bounds grown by `margin` on every side, held within the image.
ZoRect grown(const ZoRect &r, int64_t margin, const BitmapDescriptor *b) {
    // With a margin of 20, a left edge at 15 becomes 0 instead of -5, and a right edge at 990 in
    // an image 1000 wide becomes 1000 instead of 1010. The additions are done in 64 bits because
    // an edge near the 32-bit limit plus the margin could overflow.
    const int32_t m = static_cast<int32_t>(margin);
    return {std::max(r.left - m, 0), std::max(r.top - m, 0), static_cast<int32_t>(std::min<int64_t>(int64_t{r.right} + m, b->Width)),
            static_cast<int32_t>(std::min<int64_t>(int64_t{r.bottom} + m, b->Height))};
}

std::string rectText(const ZoRect &r) {
    return std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top) + " at " +
           std::to_string(r.left) + "," + std::to_string(r.top);
}

// Finds the content, widens it by the margin and crops to that. The outcome goes into said without
// a prefix, so that runTrim and runBorder can each put their own in front.
int trimTo(BitmapDescriptor *b, int64_t tolerance, int64_t margin, std::string &said) {
    ZoRect bounds{};
    const int r = cleanupOperations().contentBounds(b, i32(tolerance), &bounds);
    if (r != RC_SUCCESS) return r;
    // Right is exclusive, so any content makes it at least 1; a 0 means that nothing but
    // background was found. Cropping to such bounds would leave an empty image.
    if (bounds.right == 0) {
        said = "nothing but background; left as it is";
        return RC_SUCCESS;
    }
    const ZoRect keep = grown(bounds, margin, b);
    // The text is made before the crop, so its position refers to the image as it was.
    said = "kept " + rectText(keep);
    // When the grown bounds cover the whole image there is nothing to cut, and the crop is
    // skipped.
    if (keep.left == 0 && keep.top == 0 && keep.right == b->Width && keep.bottom == b->Height) return RC_SUCCESS;
    return cropTo(b, keep);
}

int runBinarize(const Operations &, BitmapDescriptor *b, const Step &s, StepReport &report) {
    const int64_t v = s.values[0];
    const int32_t window = i32(s.options[0]), k = i32(s.options[1]);
    // Checked before the library is called so that the message can give the window and the image
    // size instead of a general status. The other methods ignore the window, so its default of 31
    // does not stop them on a tiny image.
    if (v == -2 && (window > b->Width || window > b->Height)) {
        report.error = "--window " + std::to_string(window) + " is larger than the image (" +
                       std::to_string(b->Width) + " x " + std::to_string(b->Height) + ")";
        return RC_BAD_PARAMETER;
    }
    // Otsu takes two calls: the first finds the level, the second applies it just like a level
    // typed by the user. The level is reported only once the image has been converted.
    if (v == -1) {
        int32_t level = 0;
        int r = cleanupOperations().otsuLevel(b, &level);
        if (r != RC_SUCCESS) return r;
        r = cleanupOperations().binarize(b, ZO_BINARIZE_LEVEL, level, 0, 0);
        if (r == RC_SUCCESS) report.line = "binarize: Otsu level " + std::to_string(level);
        return r;
    }
    // k is passed in thousandths, so the default 0.34 arrives as 340.
    if (v == -2) return cleanupOperations().binarize(b, ZO_BINARIZE_SAUVOLA, 0, window, k);
    return cleanupOperations().binarize(b, ZO_BINARIZE_LEVEL, i32(v), 0, 0);
}

// Border removal with the limit in percent of the page; what it did in words.
int border(BitmapDescriptor *b, int32_t level, int64_t limitPercent, std::string &said) {
    // The count of dark edge pixels comes back through found, whether or not it is over the limit.
    // The library takes the limit in tenths of a percent, hence the factor of 10: 25 percent is
    // passed as 250.
    uint64_t found = 0;
    const int r = cleanupOperations().removeBorder(b, level, i32(limitPercent * 10), &found);
    if (r != RC_SUCCESS) return r;
    // Both sides are widened before multiplying, because the pixel count of a large scan may not
    // fit in 32 bits.
    const uint64_t pixels = static_cast<uint64_t>(b->Width) * static_cast<uint64_t>(b->Height);
    // The status does not say whether the border was painted, so the limit is tested again here to
    // choose the words. Multiplying instead of dividing avoids rounding: on a page of 1,000,000
    // pixels with limit 25, 300,000 found gives 30,000,000 against 25,000,000 and is reported as
    // 30%.
    if (found * 100 > static_cast<uint64_t>(limitPercent) * pixels) {
        said = "border: left as it is: the dark area touching the edge is " + std::to_string(found * 100 / pixels) +
               "% of the page, more than " + std::to_string(limitPercent) + "% (dark content, not a border?)";
    } else {
        said = "border: " + std::to_string(found) + " pixels of dark edge made white";
    }
    return RC_SUCCESS;
}

int runBorder(const Operations &, BitmapDescriptor *b, const Step &s, StepReport &report) {
    // The options follow their order in addCleanupSteps: 0 is --dark, 1 --trim, 2 --margin and 3
    // --limit.
    int r = border(b, i32(s.options[0]), s.options[3], report.line);
    if (r != RC_SUCCESS) return r;
    if (s.options[1] != 0) {
        std::string said;
        // Trimming has to come after the border removal, otherwise the dark edge would count as
        // content and hold the bounds at the edge of the image. The 32 is the same tolerance that
        // trim uses by default.
        r = trimTo(b, 32, s.options[2], said);
        report.line += "; trim: " + said;
    }
    return r;
}

int runCrop(const Operations &, BitmapDescriptor *b, const Step &s, StepReport &report) {
    const int64_t l = s.values[0], t = s.values[1], w = s.values[2], h = s.values[3];
    // The sums are made in 64 bits, since LEFT and WIDTH may each be as large as 2147483647. In an
    // image 100 wide, left 50 and width 60 give 110 and are refused. Past this test the sums are
    // no larger than the image's sides, so narrowing them to 32 bits loses nothing.
    if (l + w > b->Width || t + h > b->Height) {
        report.error = std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," +
                       std::to_string(h) + " lies outside the image (" + std::to_string(b->Width) + " x " +
                       std::to_string(b->Height) + ")";
        return RC_BAD_PARAMETER;
    }
    return cropTo(b, {i32(l), i32(t), i32(l + w), i32(t + h)});
}

int runTrim(const Operations &, BitmapDescriptor *b, const Step &s, StepReport &report) {
    std::string said;
    // Option 0 is --tolerance and option 1 is --margin, as declared in addCleanupSteps.
    const int r = trimTo(b, s.options[0], s.options[1], said);
    if (r == RC_SUCCESS) report.line = "trim: " + said;
    return r;
}

// Multiples of 90 degrees move pixels exactly (width and height exchanged
// for 90 and 270); other angles resample within the same size.
int runRotate(const Operations &, BitmapDescriptor *b, const Step &s, StepReport &report) {
    const int32_t hundredths = i32(s.values[0]);
    // The remainder is 0 for negative multiples as well: -90 degrees arrives as -9000 and gives -1
    // quarter, while 450 hundredths leaves a remainder and is resampled below.
    if (hundredths % kQuarterTurn == 0) {
        const int32_t quarters = hundredths / kQuarterTurn;
        const int r = Zo_TurnBitmapQuarters(b, quarters);
        // Recorded only after success, because the resolution is adjusted from this number and
        // must not change for an image that was not turned.
        if (r == RC_SUCCESS) report.quarterTurns = quarters;
        return r;
    }
    uint32_t fill = 0;
    // The background is counted only on this path, since an exact turn leaves no corners to fill.
    if (s.options[0] == kBackground) {
        const int r = backgroundFill(b, fill);
        if (r != RC_SUCCESS) return r;
    } else {
        fill = static_cast<uint32_t>(s.options[0]);
    }
    return Zo_TurnBitmap(b, hundredths, 0, fill, 0, 100);
}

int runFlip(const Operations &, BitmapDescriptor *b, const Step &s, StepReport &) {
    // The axis value goes straight to the library, because the catalogue's choices already use its
    // constants.
    return Zo_FlipBitmap(b, i32(s.values[0]));
}

// The preset: border, deskew when the verdict says so, despeckle, and on
// request Otsu's 1 bit. Each step's line is collected in `said`.
int clean(const Operations &o, BitmapDescriptor *b, bool binarize, std::vector<std::string> &said) {
    std::string line;
    // The border goes first so that the skew measurement, the despeckling and the Otsu level see
    // the page after its dark edge has been painted white. Each step changes the bitmap in place,
    // and a failure returns at once with the lines of the finished steps still in said.
    int r = border(b, 128, kCleanBorderLimit, line);
    if (r != RC_SUCCESS) return r;
    said.push_back(line);
    ZoSkewMeasure m{};
    // Neither the force flag nor a fill is passed, so the verdict decides whether the page is
    // turned.
    r = cleanupOperations().straighten(b, &m, ZO_SKEW_FINE, 0);
    if (r != RC_SUCCESS) return r;
    said.push_back(m.verdict == ZO_SKEW_SKEWED ? "deskew: turned by " + degrees(m.angle) + " degrees (confidence " +
                                                     std::to_string(m.confidence) + " of 1000)"
                                               : "deskew: left as it is: " + verdictReason(m));
    r = o.despeckle(b);
    if (r != RC_SUCCESS) return r;
    said.push_back("despeckle: done");
    if (binarize) {
        int32_t level = 0;
        // The level is taken last, from the page as the earlier steps left it, and not from the
        // original scan.
        r = cleanupOperations().otsuLevel(b, &level);
        if (r == RC_SUCCESS) r = cleanupOperations().binarize(b, ZO_BINARIZE_LEVEL, level, 0, 0);
        if (r != RC_SUCCESS) return r;
        said.push_back("binarize: Otsu level " + std::to_string(level));
    }
    return RC_SUCCESS;
}

int runClean(const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &report) {
    std::vector<std::string> said;
    const int r = clean(o, b, s.options[0] != 0, said);
    // Joins the steps into one line, with clean: in front of the first and a semicolon before each
    // later one. This is done before the status is returned, so after a failure the report still
    // names the steps that were finished.
    for (const std::string &line : said) report.line += (report.line.empty() ? "clean: " : "; ") + line;
    return r;
}

// Only looks and leaves the option in place, so that measureFiles and dryRun can take it out
// themselves.
bool hasOption(const Segment &segment, const std::string &flag) {
    for (const auto &[f, v] : segment.options)
        if (f == flag) return true;
    return false;
}

Outcome measureFiles(CommandLine &line) {
    Segment &seg = line.segments[0];
    if (line.segments.size() != 1) return Outcome::usage("deskew --measure: measures only; it chains with nothing");
    // The known options are taken out first, so whatever refuseLeftOptions still finds does not
    // belong to this form, --force for example.
    takeOption(seg, "--measure");
    const bool fine = takeOption(seg, "--fine").has_value();
    Outcome r = refuseLeftOptions(seg, "deskew --measure");
    if (!r.ok()) return r;
    // Word 0 is the command itself, so two words mean at least one file.
    if (seg.words.size() < 2) return Outcome::usage("deskew --measure: expects deskew --measure FILE... (nothing is written)");
    // The slot stays null when the library lacks the function, and calling through it would crash.
    if (cleanupOperations().measureSkew == nullptr) return Outcome::usage("deskew is not available in this build");
    for (size_t i = 1; i < seg.words.size(); ++i) {
        const std::string &file = seg.words[i];
        Image image;
        r = readImage(file, image);
        // The first file that cannot be read or measured ends the run; lines already printed for
        // earlier files remain.
        if (!r.ok()) return r;
        ZoSkewMeasure m{};
        const int rc = cleanupOperations().measureSkew(image.desc(), &m, fine ? ZO_SKEW_FINE : 0);
        if (rc != RC_SUCCESS) return Outcome::failed(about(file, "deskew: " + statusText("deskew", rc)));
        // Follows the same order of cases as verdictReason, so that a page gets the same
        // explanation from both forms of the command.
        const char *verdict = m.verdict == ZO_SKEW_SKEWED  ? "skewed"
                              : m.verdict == ZO_SKEW_LEVEL ? "level"
                              : m.atLimit && m.confidence >= ZO_SKEW_TEXT_CONFIDENCE ? "lines steeper than the range searched?"
                                                                : "not a text page";
        std::printf("%s: angle %s degrees (%d hundredths), confidence %d of 1000, %s%s\n", file.c_str(),
                    degrees(m.angle).c_str(), m.angle, m.confidence, verdict,
                    m.atLimit ? ", at the edge of the range" : "");
    }
    return Outcome::success();
}

Outcome dryRun(CommandLine &line) {
    Segment &seg = line.segments[0];
    if (line.segments.size() != 1) return Outcome::usage("clean --dry-run: runs on its own; it chains with nothing");
    // Both options are removed before the check for leftovers, which then refuses everything else.
    takeOption(seg, "--dry-run");
    const bool binarize = takeOption(seg, "--binarize").has_value();
    Outcome r = refuseLeftOptions(seg, "clean --dry-run");
    if (!r.ok()) return r;
    // An OUTPUT is accepted but not used, so --dry-run can be added to a complete clean command
    // without removing its last word.
    if (seg.words.size() < 2 || seg.words.size() > 3)
        return Outcome::usage("clean --dry-run: expects clean --dry-run INPUT [OUTPUT] (nothing is written)");
    if (cleanupOperations().straighten == nullptr) return Outcome::usage("clean is not available in this build");
    Image image;
    r = readImage(seg.words[1], image);
    if (!r.ok()) return r;
    std::vector<std::string> said;
    // Runs the real steps on the image in memory, so the lines describe exactly what clean does to
    // this page. The result is dropped when image goes out of scope.
    const int rc = clean(operations(), image.desc(), binarize, said);
    // Printed before the status is checked, so that a failure still shows how far the steps got.
    for (const std::string &l : said) std::printf("%s\n", l.c_str());
    if (rc != RC_SUCCESS) return Outcome::failed(about(seg.words[1], "clean: " + statusText("clean", rc)));
    std::printf("(dry run: nothing written)\n");
    return Outcome::success();
}

}  // namespace

// Returned on its own and not added by addCleanupSteps, so the caller has to put it into the
// catalogue. The order of the options is the order of the indexes in runDeskew.
StepSpec deskewStep() {
    return {"deskew", "measures a page's skew; turns skewed text pages straight",
            "Zo_StraightenBitmap", {},
            {{"--force", onOff("turn by the measured angle whatever the verdict"), 0},
             {"--fine", onOff("refine the angle between the 0.45 degree steps (to about 0.05 degrees)"), 0},
             fillOption()},
            "The angle is measured in steps of about 0.45 degrees up to +-10.19 degrees and printed with a "
            "confidence of 0 to 1000; the page is turned only when it has clear lines of text (confidence 30 "
            "or more) that are not level, else it is left as it is and standard error says why. "
            "qximg deskew --measure [--fine] FILE... prints angle, confidence and verdict and writes nothing.",
            runDeskew};
}

// Appends to the caller's table. In each entry the order of the arguments and options fixes the
// indexes its run function uses, and the help texts repeat defaults and limits by hand, so a
// changed number has to be changed in both places.
void addCleanupSteps(std::vector<StepSpec> &t) {
    // The values for otsu and sauvola are negative to stay clear of the levels 0 to 255.
    t.push_back({"binarize", "to 1 bit (black on white) by Otsu's, Sauvola's or a fixed level",
                 "Zo_BinarizeBitmap",
                 {{"METHOD", ArgKind::NumberOrName, 0, 255, "method",
                   "otsu (one level from the histogram), sauvola (a level per pixel from its window) or a "
                   "LEVEL 0 to 255 (black where luminance <= LEVEL)",
                   {{"otsu", -1}, {"sauvola", -2}}}},
                 {{"--window", {"W", ArgKind::Number, 3, 4095, "pixels", "sauvola: the odd window side (default 31)", {}}, 31},
                  {"--k", {"K", ArgKind::NumberOrName, 1, 1000, "thousandths",
                           "sauvola: k, a decimal from 0.001 to 1 (default 0.34); larger k makes less black", {}}, 340}},
                 "Works on every depth through the luminance (2R + 5G + B + 4) / 8; outside the region the result "
                 "is white. The result is a 1-bit image with palette black, white (G4 TIFF, PBM or 1-bit PNG).",
                 runBinarize});
    // --margin has an effect only together with --trim; runBorder does not read it otherwise.
    t.push_back({"border", "paints black scanner edges and dark margins white", "Zo_RemovePageBorder", {},
                 {{"--dark", {"LEVEL", ArgKind::Number, 1, 255, "luminance",
                               "pixels darker than this that touch the edge through dark pixels are border "
                               "(default 128)", {}}, 128},
                  {"--trim", onOff("then crop to the content plus --margin"), 0},
                  {"--margin", {"PIXELS", ArgKind::Number, 0, 100000, "pixels", "kept around the content with --trim (default 20)", {}}, 20},
                  {"--limit", {"PERCENT", ArgKind::Number, 1, 100, "percent of the page",
                               "a larger dark area touching the edge is taken for content and left alone (default 50)", {}}, 50}},
                 "For 1-bit and gray pages (and colour, through the luminance). Text clear of the border stays.",
                 runBorder});
    // The upper limits are the largest 32-bit value, so each number fits when runCrop narrows it,
    // and a minimum of 1 for WIDTH and HEIGHT rules out an empty rectangle.
    t.push_back({"crop", "keeps the rectangle LEFT,TOP,WIDTH,HEIGHT", "Zo_CropBitmap",
                 {{"LEFT", ArgKind::Number, 0, 2147483647, "pixels", "from the left edge", {}},
                  {"TOP", ArgKind::Number, 0, 2147483647, "pixels", "from the top edge", {}},
                  {"WIDTH", ArgKind::Number, 1, 2147483647, "pixels", "width kept", {}},
                  {"HEIGHT", ArgKind::Number, 1, 2147483647, "pixels", "height kept", {}}},
                 {}, "Give the four numbers as LEFT,TOP,WIDTH,HEIGHT. Depth, palette and resolution are kept.",
                 runCrop});
    t.push_back({"trim", "crops away uniform margins", "Zo_GetContentBounds", {},
                 {{"--tolerance", {"T", ArgKind::Number, 0, 255, "luminance levels",
                                   "pixels within T of the background count as margin (default 32)", {}}, 32},
                  {"--margin", {"PIXELS", ArgKind::Number, 0, 100000, "pixels", "kept around the content (default 0)", {}}, 0}},
                 "Inside the region only, when one is given. An image of background only is left as it is.",
                 runTrim});
    // The range is in hundredths, as the normaliser writes the angle, although the help speaks of
    // degrees: 36000 stands for 360.
    t.push_back({"rotate", "turns clockwise by ANGLE degrees (multiples of 90 exactly)",
                 "Zo_TurnBitmap",
                 {{"ANGLE", ArgKind::NumberOrName, -36000, 36000, "degrees",
                   "degrees from -360 to 360 with up to two decimals (1.5, -90)", {}}},
                 {fillOption()},
                 "Multiples of 90 (90, 180, 270, -90, ...) move the pixels exactly: nothing is resampled or cut "
                 "off, width and height are exchanged for 90 and 270 (and the resolution with them), depth and "
                 "palette are kept, --fill is not needed. Other angles keep the size: bilinear for gray and "
                 "colour, nearest neighbour for palettes and 1 bit; corners take --fill. A quarter turn drops "
                 "--region and --mask for the steps after it (they do not follow the pixels).",
                 runRotate});
    // Range and choices both come from the library's constants, so a number and a name reach
    // runFlip as the same value.
    t.push_back({"flip", "mirrors the image left-right (horizontal) or top-bottom (vertical)", "Zo_FlipBitmap",
                 {{"AXIS", ArgKind::NumberOrName, ZO_FLIP_HORIZONTAL, ZO_FLIP_VERTICAL, "axis",
                   "horizontal (column x goes to width - 1 - x) or vertical (row y goes to height - 1 - y)",
                   {{"horizontal", ZO_FLIP_HORIZONTAL}, {"vertical", ZO_FLIP_VERTICAL}}}},
                 {},
                 "Exact for every depth; depth, palette and resolution are kept. Drops --region and --mask for "
                 "the steps after it.",
                 runFlip});
    // The 25% in the help text is kCleanBorderLimit written out; the two have to be changed
    // together.
    t.push_back({"clean", "scan preset: border, deskew (both when safe), despeckle", "Zo_StraightenBitmap", {},
                 {{"--binarize", onOff("end with binarize otsu"), 0}},
                 "Border removal leaves dark areas touching the edge that cover more than 25% of the page (a photo, not a border); deskew turns only skewed text pages. qximg clean --dry-run [--binarize] INPUT prints what each step does on the page and writes nothing.",
                 runClean});
}

// Returns true when the command was one of the two forms that write nothing, and only then sets
// result. On false the line is untouched and is to be run as an ordinary command.
bool runCleanupReport(CommandLine &line, Outcome &result) {
    // The code below and both handlers use the first segment and its first word without checking
    // again, so an empty command line has to be turned away here.
    if (line.segments.empty() || line.segments[0].words.empty()) return false;
    const std::string &command = line.segments[0].words[0];
    if (command == "deskew" && hasOption(line.segments[0], "--measure")) {
        result = measureFiles(line);
        return true;
    }
    if (command == "clean" && hasOption(line.segments[0], "--dry-run")) {
        result = dryRun(line);
        return true;
    }
    return false;
}

}  // namespace qxtool
