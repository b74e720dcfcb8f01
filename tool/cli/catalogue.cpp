// The table of single-image operations: names users guess, argument ranges
// and units, and the call into the library for each. O(1) per call; the
// table is built once.
#include "cli/catalogue.h"

#include <cstdio>

#include "cli/cleanup_steps.h"

namespace qxtool {
namespace {

// The numbers are what the noise and remap callbacks hand to the library, so a name may change
// freely but its number may not. Both vectors here are filled during static initialisation and
// read by build(), so catalogue() must first be called after that, from main() onwards.
const std::vector<Choice> kChannels = {{"all", 0}, {"red", 1}, {"green", 2}, {"blue", 3}};
// Clockwise from up in steps of 45 degrees, so a direction's number times 45 is its angle:
// down-left is 5, or 225 degrees. The emboss-* kernels 0 to 7 in kernelNames() follow the same
// order.
const std::vector<Choice> kDirections = {{"up", 0},   {"up-right", 1},  {"right", 2},
                                         {"down-right", 3}, {"down", 4}, {"down-left", 5},
                                         {"left", 6}, {"up-left", 7}};

// Argument shared by the steps that take a signed strength, where 1000 thousandths is full
// strength and 0 leaves the image alone. The range fits i32() with its sign, so these callbacks
// must not use u32().
ArgSpec change(const char *meaning) {
    return {"CHANGE", ArgKind::Number, -1000, 1000, "thousandths", meaning, {}};
}

// The lower bound of 1 keeps out empty and negative windows or tiles; the upper bound differs by
// step, 1000 for the blurs and 4096 for mosaic.
ArgSpec side(const char *name, int64_t max, const char *meaning) {
    return {name, ArgKind::Number, 1, max, "pixels", meaning, {}};
}

// The last field, 0, is the value used when the option is not given, which kChannels calls "all".
// The callbacks read options[0] without looking whether the user gave it, so the default has to be
// there.
OptionSpec channelOption(const char *meaning) {
    return {"--channel", {"CHANNEL", ArgKind::NumberOrName, 0, 3, "channel", meaning, kChannels}, 0};
}

// Narrows a parsed 64-bit value without a check of its own: the ArgSpec range is what keeps it
// exact. An entry passing its value through i32() needs a range within -2147483648 to 2147483647.
int32_t i32(int64_t v) { return static_cast<int32_t>(v); }
// Exact from 0 to 4294967295, the upper limit that posterize and gamma declare. A negative value
// would wrap, -1 becoming 4294967295, so arguments passed through here have a range starting at 0
// or above.
uint32_t u32(int64_t v) { return static_cast<uint32_t>(v); }

// Filter and element arguments: an index below 65536, or the record read from a file.
template <class Record>
const Record *recordArgument(const Step &step) {
    // A record read from a file wins over values[0]. The pointer looks into the step's own bytes,
    // so it is good only while the step lives and its record is not changed; the bytes must
    // already be laid out as a Record.
    if (!step.record.empty()) return reinterpret_cast<const Record *>(step.record.data());
    // The index itself becomes the pointer's value, so the result must not be dereferenced here:
    // sobel-rows, index 22, is passed as address 22. Index 0 (emboss-up or max-square) comes out
    // as a null pointer, so null means the first predefined entry and not a missing argument.
    return reinterpret_cast<const Record *>(static_cast<uintptr_t>(step.values[0]));
}

// Fields of an entry in order: name, summary, library symbol, positional arguments, options,
// further help, and the call. The callbacks fetch arguments by position, values[0] and options[0],
// so reordering or removing an ArgSpec or OptionSpec means changing the callback beside it too.
std::vector<StepSpec> build() {
    std::vector<StepSpec> t;
    // The callback leaves the bitmap alone and reports success, since the change of format or
    // depth is not made in this step. With no library function to call, the symbol is null and
    // available() accepts the step without a lookup.
    t.push_back({"convert", "reads and writes the image unchanged (a change of format or, with --bits, depth)",
                 nullptr, {}, {},
                 "Pixels, depth and palette stay as they are wherever the output format can hold them. "
                 "--bits 1 writes black and white cut at --level L on luminance (default 128; "
                 "qximg convert scan.png page.tif --bits 1 gives a 1-bit CCITT G4 TIFF; --level otsu or "
                 "sauvola gives what binarize otsu or sauvola gives), --bits 8 gray "
                 "by luminance (2R + 5G + B + 4) / 8, --bits 24 colour. Every page of a multi-page "
                 "file is converted.",
                 [](const Operations &, BitmapDescriptor *, const Step &, StepReport &) { return RC_SUCCESS; }});
    t.push_back({"invert", "the negative: every channel value v becomes 255 - v", "Zo_InvertBitmap", {}, {},
                 "Palette images without a region change only their palette.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &, StepReport &) { return o.invert(b); }});
    // The 500 is added for negative changes as well, which makes the two ends differ: 1000 gives
    // 255500 / 1000 = 255, but -1000 gives -254500 / 1000 = -254. Small changes vanish in the
    // division: 1 gives 755 / 1000 = 0, and 2 is the first to add 1.
    t.push_back({"brightness", "adds a constant to every channel value", "Zo_ChangeBitmapIntensity",
                 {change("1000 adds 255, -1000 takes 254 away, 0 changes nothing; sums are held within 0 to 255")},
                 {}, "The step is (255 x CHANGE + 500) / 1000, truncated toward zero.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.brightness(b, i32(s.values[0]));
                 }});
    // By the formula in the help, 1000 gives a step of 128500 / 1000 = 128 and -1000 gives -127500
    // / 1000 = -127. With -1000, black therefore stops at 127 while white reaches 128, hence
    // "nearly everything".
    t.push_back({"contrast", "pushes values away from (or pulls them toward) mid-gray 128", "Zo_ChangeBitmapContrast",
                 {change("positive raises contrast (1000 leaves a threshold at 128), negative lowers it "
                         "(-1000 makes nearly everything 128)")},
                 {}, "The step is (128 x CHANGE + 500) / 1000; no value crosses 128.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.contrast(b, i32(s.values[0]));
                 }});
    // The upper bound is the largest value u32() can carry, not a useful number of levels: 8-bit
    // channels have 256 values, so larger counts have nothing left to reduce.
    t.push_back({"posterize", "reduces every channel to a number of equally spaced levels", "Zo_PosterizeBitmap",
                 {{"LEVELS", ArgKind::Number, 2, 4294967295LL, "levels per channel",
                   "2 gives black and white per channel; 256 and more leave values as they are", {}}},
                 {}, nullptr,
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.posterize(b, u32(s.values[0]));
                 }});
    // HIGH is an option with default 255, so "threshold 128" alone sends the pair 128 and 255 and
    // turns the upper half white. Both bounds are inclusive.
    t.push_back({"threshold", "values from LOW to HIGH become 255 (white), all others 0 (black)",
                 "Zo_IntensityDetectBitmap",
                 {{"LOW", ArgKind::Number, 0, 255, "intensity level", "the lowest value that becomes white", {}}},
                 {{"--high", {"HIGH", ArgKind::Number, 0, 255, "intensity level",
                              "the highest value that becomes white (default 255)",
                              {}},
                   255}},
                 "Applied to every channel: for black and white from a colour image, make it gray first "
                 "(qximg convert in.jpg gray.pgm). The result, black and white, can be written as .pbm, "
                 "or as a 1-bit G4 TIFF with --bits 1.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.threshold(b, u32(s.values[0]), u32(s.options[0]));
                 }});
    // GAMMA starts at 1 because it divides in the exponent 100 / GAMMA. For 220 the exponent is
    // about 0.4545, so a value of 64 becomes 255 x (64 / 255) ^ 0.4545, about 136.
    t.push_back({"gamma", "gamma correction of every channel value", "Zo_GammaCorrectBitmap",
                 {{"GAMMA", ArgKind::Number, 1, 4294967295LL, "hundredths",
                   "100 changes nothing, above 100 brightens (220 = gamma 2.2), below 100 darkens", {}}},
                 {}, "v becomes 255 x (v / 255) ^ (100 / GAMMA), rounded.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.gamma(b, u32(s.values[0]));
                 }});
    // The sign gives the direction of the turn, so the value goes through i32(). One hue step is
    // 360 / 256 = 1.40625 degrees, and 120 degrees is about 85 steps.
    t.push_back({"hue", "turns every colour around the colour wheel", "Zo_ChangeBitmapHue",
                 {{"ANGLE", ArgKind::Number, -1000000, 1000000, "degrees",
                   "120 turns red into green; 360 is a full turn", {}}},
                 {}, "Hues have 256 steps per turn, so angles move colours in steps of about 1.4 degrees.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.hue(b, i32(s.values[0]));
                 }});
    t.push_back({"saturation", "makes colours more or less vivid", "Zo_ChangeBitmapSaturation",
                 {change("1000 adds 255 to the saturation, -1000 turns every colour gray")},
                 {}, "Gray pixels have the hue of red, so raising saturation tints them red.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.saturation(b, i32(s.values[0]));
                 }});
    // RANGE is a share of 255: 100 gives 25.5, shown as 26 in the help. The repeatable seed in a
    // batch depends on runBatch() giving each file a new thread; handling several files on one
    // thread would let the noise of one depend on those before it.
    t.push_back({"noise", "adds random noise to every pixel", "Zo_AddBitmapNoise",
                 {{"RANGE", ArgKind::Number, 0, 1000, "thousandths of full scale",
                   "the largest change: 1000 adds up to +-255, 100 up to +-26", {}}},
                 {channelOption("all (one value for the whole pixel, default), red, green or blue")},
                 "The noise is reproducible: every run (and every file of a batch) starts from the same seed.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.noise(b, u32(s.values[0]), u32(s.options[0]));
                 }});
    // The argument arrives in the step's table, not in values[0], so the table must hold its 256
    // entries before the callback runs.
    t.push_back({"remap", "replaces channel values through a table of 256 entries", "Zo_RemapBitmapIntensity",
                 {{"TABLE", ArgKind::TableFile, 0, 255, "file",
                   "a text file of 256 values from 0 to 255 (value v becomes entry v); # starts a comment", {}}},
                 {channelOption("all (default), red, green or blue")}, nullptr,
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.remap(b, s.table.data(), u32(s.options[0]));
                 }});
    t.push_back({"equalize", "spreads the luminance histogram evenly over 0 to 255", "Zo_HistoEqualizeBitmap", {}, {},
                 "One table from the luminance histogram is applied to every channel.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &, StepReport &) { return o.equalize(b); }});
    // A single level has no width to scale: a factor of 255 / (highest - lowest) would divide by
    // zero.
    t.push_back({"stretch", "stretches the occupied luminance range to 0 to 255", "Zo_StretchBitmapIntensity", {}, {},
                 "An image of a single level is left as it is.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &, StepReport &) { return o.stretch(b); }});
    // Same step size as contrast, but measured from the image's own range: with luminance from 40
    // to 100 the centre is 70, where contrast would use 128.
    t.push_back({"histo-contrast", "contrast around the middle of the occupied luminance range",
                 "Zo_HistoContrastBitmap",
                 {change("positive raises contrast, negative lowers it; values never cross the middle")},
                 {}, "The step is (128 x CHANGE + 500) / 1000.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.histoContrast(b, i32(s.values[0]));
                 }});
    // The highest index comes from the library's count, while the help text says 32 and
    // kernelNames() lists 33 names; these three have to change together. The callback does not
    // care whether an index or a file was given, as recordArgument() settles that.
    t.push_back({"filter", "convolution with a 3 x 3 predefined kernel or a kernel of your own", "Zo_SpatialFilterBitmap",
                 {{"KERNEL", ArgKind::KernelFile, 0, KernelPredefinedCount - 1, "name, index or file",
                   "a predefined kernel (see the list below, or its index 0 to 32), or a kernel file", {}}},
                 {},
                 "A kernel file holds N x N integer weights row by row (N is found from their count, at most 99), "
                 "optionally after 'divisor D' (nonzero, default 1) and 'bias B' (default 0) lines; # starts a "
                 "comment. Each sample becomes (sum of weight x sample) / D + B, held within 0 to 255; edges repeat.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.filter(b, recordArgument<SpatialKernel>(s));
                 }});
    t.push_back({"sharpen", "sharpens (positive) or blurs (negative) with a 3 x 3 kernel", "Zo_SharpenBitmap",
                 {{"SHARPNESS", ArgKind::Number, -1000, 1000, "thousandths",
                   "1000 sharpens most, -1000 is the plain 3 x 3 mean, 0 changes nothing", {}}},
                 {}, nullptr,
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.sharpen(b, i32(s.values[0]));
                 }});
    // The direction may be typed as a name or as its number, and kDirections maps both to 0 to 7.
    // The depth is optional and is sent as 500, half of its range, when left out.
    t.push_back({"emboss", "relief: mid-gray where flat, lighter or darker where the image changes", "Zo_EmbossBitmap",
                 {{"DIRECTION", ArgKind::NumberOrName, 0, 7, "direction",
                   "the direction the relief faces: up, up-right, right, down-right, down, down-left, "
                   "left, up-left (or 0 to 7)",
                   kDirections}},
                 {{"--depth", {"DEPTH", ArgKind::Number, 0, 1000, "thousandths",
                               "0 shallowest, 1000 deepest (default 500)", {}},
                   500}},
                 nullptr,
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.emboss(b, u32(s.values[0]), u32(s.options[0]));
                 }});
    t.push_back({"average", "box blur: the mean of the SIZE x SIZE window, rounded down", "Zo_AverageFilterBitmap",
                 {side("SIZE", 1000, "the window's side; 1 changes nothing")}, {}, nullptr,
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.average(b, i32(s.values[0]));
                 }});
    t.push_back({"median", "the median of the SIZE x SIZE window, channel by channel", "Zo_MedianFilterBitmap",
                 {side("SIZE", 1000, "the window's side; 3 removes specks and keeps edges")}, {}, nullptr,
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.median(b, i32(s.values[0]));
                 }});
    t.push_back({"mosaic", "paints SIZE x SIZE tiles with their mean colour", "Zo_MosaicBitmap",
                 {side("SIZE", 4096, "the tile's side; 1 changes nothing")}, {}, nullptr,
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.mosaic(b, i32(s.values[0]));
                 }});
    // On 1-bit pages a speck of two touching pixels goes too, as each has one like neighbour,
    // while three mutually touching pixels have two each and stay. At other depths the difference
    // must exceed 128: a lone 255 on 0 becomes 0, a lone 128 on 0 stays.
    t.push_back({"despeckle", "removes isolated specks", "Zo_DespeckleBitmap", {}, {},
                 "1-bit pages: a pixel flips when at most one of its 8 neighbours shares its value. Other "
                 "depths: a sample becomes its 3 x 3 median when it differs from it by more than 128.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &, StepReport &) { return o.despeckle(b); }});
    t.push_back(deskewStep());
    // The element travels like a filter kernel, as an index or a file's record through
    // recordArgument(). Its upper index follows the library's count and must agree with
    // elementNames() and the 0 to 7 in the help.
    t.push_back({"morph", "maximum or minimum over a structuring element (grow or thin bright areas)",
                 "Zo_BinaryFilterBitmap",
                 {{"ELEMENT", ArgKind::ElementFile, 0, BinaryPredefinedCount - 1, "name, index or file",
                   "a predefined element (see the list below, or its index 0 to 7), or an element file", {}}},
                 {},
                 "max-* elements grow bright areas (and thin dark strokes), min-* grow dark areas. An element "
                 "file starts with 'maximum' or 'minimum' and holds N x N entries row by row (at most 99 x 99): "
                 "'.' for a position outside the element, or an offset from -255 to 255 added to the sample "
                 "(0 for a flat element). 1-bit images need a black-and-white palette.",
                 [](const Operations &o, BitmapDescriptor *b, const Step &s, StepReport &) {
                     return o.morph(b, recordArgument<BinaryKernel>(s));
                 }});
    // These steps go in after the ones above, and findStep() returns the first match, so a name
    // already used above would hide a later entry with the same name.
    addCleanupSteps(t);
    return t;
}

}  // namespace

// Names for the filter step's predefined kernels. Each number is the index that recordArgument()
// passes to the library, so it must stay with its name even if the list is reordered. The list is
// made on the first call and the reference stays valid until the program ends.
const std::vector<Choice> &kernelNames() {
    static const std::vector<Choice> names = {
        {"emboss-up", 0},          {"emboss-up-right", 1},    {"emboss-right", 2},
        {"emboss-down-right", 3},  {"emboss-down", 4},        {"emboss-down-left", 5},
        {"emboss-left", 6},        {"emboss-up-left", 7},     {"gradient-up", 8},
        {"gradient-up-right", 9},  {"gradient-right", 10},    {"gradient-down-right", 11},
        {"gradient-down", 12},     {"gradient-down-left", 13}, {"gradient-left", 14},
        {"gradient-up-left", 15},  {"laplacian-4", 16},       {"laplacian-8", 17},
        {"laplacian-weighted", 18}, {"laplacian-diagonal", 19}, {"laplacian-column", 20},
        {"laplacian-row", 21},     {"sobel-rows", 22},        {"sobel-columns", 23},
        {"prewitt-rows", 24},      {"prewitt-columns", 25},   {"shift-diff-up-left", 26},
        {"shift-diff-up", 27},     {"shift-diff-left", 28},   {"line-horizontal", 29},
        {"line-vertical", 30},     {"line-rising", 31},       {"line-falling", 32}};
    return names;
}

// Names for the morph step's predefined elements. The min-* entries repeat the four max-* shapes 4
// places later: max-vertical is 2, min-vertical is 6.
const std::vector<Choice> &elementNames() {
    static const std::vector<Choice> names = {
        {"max-square", 0}, {"max-horizontal", 1}, {"max-vertical", 2}, {"max-diagonal", 3},
        {"min-square", 4}, {"min-horizontal", 5}, {"min-vertical", 6}, {"min-diagonal", 7}};
    return names;
}

// Built on the first call, which C++ guarantees happens once even with several threads asking. The
// table is const afterwards, so pointers to its entries, such as those findStep() returns, do not
// go stale while the program runs.
const std::vector<StepSpec> &catalogue() {
    static const std::vector<StepSpec> table = build();
    return table;
}

// Linear search for the exact, case-sensitive name. An unknown name gives nullptr, which the
// caller must test before using the result.
const StepSpec *findStep(const std::string &name) {
    for (const StepSpec &s : catalogue()) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// The null test has to come first: it accepts steps that need no library function and keeps
// exported() from being asked about a null name. A step can thus be listed in the catalogue and
// still be unavailable with the library in use.
bool available(const StepSpec &spec) { return spec.symbol == nullptr || exported(spec.symbol); }

}  // namespace qxtool
