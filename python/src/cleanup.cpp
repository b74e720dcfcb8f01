// The scan clean-up calls as Bitmap methods: skew measurement with a
// verdict, straighten, binarize, crop, trim, border removal, rotation, exact
// turns and flips. O(1) here per call (O(pixels) for one copy when a
// zero-copy view is alive and the call gives the bitmap new storage); the
// work is the library's or the tool's catalogue's.
#include "cleanup.h"

#include <cmath>
#include <functional>

#include "arguments.h"
#include "errors.h"
#include "qxclean.h"
#include "qxkrn_geometry.h"

namespace qxpy {
namespace {

using qxtool::StepSpec;

// Lies outside 0 to 0xFFFFFF, so one int64_t carries either a colour from fillOf or the choice of
// the background; callers must test for it before narrowing to uint32_t.
constexpr int64_t kBackground = -1;  // the catalogue's --fill background

// The Python side's own copy of a measure, with the verdict as text. A field added here also has
// to be set in measureOf, compared in __eq__, printed in __repr__ and exposed in bindCleanup, each
// of which lists the fields by hand.
struct SkewMeasure {
    int32_t angle = 0, coarseAngle = 0, confidence = 0;
    std::string verdict;
    bool atLimit = false;
};

SkewMeasure measureOf(const ZoSkewMeasure &m) {
    SkewMeasure out;
    out.angle = m.angle;
    out.coarseAngle = m.coarseAngle;
    out.confidence = m.confidence;
    out.verdict = m.verdict == ZO_SKEW_SKEWED ? "skewed" : m.verdict == ZO_SKEW_LEVEL ? "level" : "not text";
    out.atLimit = m.atLimit != 0;
    return out;
}

// The names passed in are literals of the bindings, not user input, so a miss means that binding
// and catalogue disagree; it is a logic_error, which pybind11 hands to Python as a RuntimeError.
const StepSpec &stepSpec(const char *name) {
    const StepSpec *spec = qxtool::findStep(name);
    if (spec == nullptr) throw std::logic_error(std::string("no catalogue entry ") + name);
    return *spec;
}

// A copy of the bitmap (pixels, palette, file details and region) into
// `out`, with the bitmap's lock held by the caller. The region goes over
// row by row as spans.
int duplicate(Bitmap &b, qxtool::Image &out) {
    const BitmapDescriptor &d = *b.desc();
    const qxtool::PaletteEntries entries = b.image.paletteEntries();
    // Up to 8 bits per pixel the copy is made with the palette; deeper bitmaps get a null palette
    // and a count of 0.
    int rc = out.make(d.Width, d.Height, d.BitsPerPixel, d.ColorOrder, d.BitsPerPixel <= 8 ? entries.data() : nullptr,
                      d.BitsPerPixel <= 8 ? d.ColorCount : 0);
    std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
    // A failed make leaves rc set, so the loop does not start; a row that cannot be read or
    // written ends it with RC_BAD_BITMAP, and the half-filled copy is left to the caller to drop.
    for (int32_t y = 0; y < d.Height && rc == RC_SUCCESS; ++y) {
        if (!b.image.readRow(y, row.data()) || !out.writeRow(y, row.data(), static_cast<uint32_t>(row.size()))) {
            rc = RC_BAD_BITMAP;
        }
    }
    if (rc != RC_SUCCESS) return rc;
    out.meta = b.image.meta;
    if (d.Region == 0) return RC_SUCCESS;
    uint32_t most = 0;
    rc = Zo_GetRegionMaxSpanValues(&d, &most);
    if (rc != RC_SUCCESS) return rc;
    std::vector<int32_t> spans(most);
    // One byte per pixel, 0 for outside. Both factors are widened before multiplying, so a large
    // page does not overflow 32 bits.
    std::vector<uint8_t> mask(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height), 0);
    for (int32_t y = 0; y < d.Height; ++y) {
        // In and out: it goes in as the room in spans and comes back as the number of values
        // written, so it is set anew for each row; a short row would otherwise shrink the room
        // offered to the next.
        uint32_t count = most;
        // The region is asked by stored row number, while the mask is filled by y, the row number
        // readRow and writeRow use; mixing the two would misplace the region wherever they differ.
        rc = Zo_GetRegionRowSpans(&d, b.image.storedRow(y), spans.data(), &count);
        if (rc != RC_SUCCESS) return rc;
        uint8_t *line = mask.data() + static_cast<size_t>(y) * static_cast<size_t>(d.Width);
        // The values are pairs of start and exclusive end: 2, 5, 9, 10 marks pixels 2, 3, 4 and 9.
        // Testing s + 1 < count keeps to whole pairs and skips a row without spans.
        for (uint32_t s = 0; s + 1 < count; s += 2) std::fill(line + spans[s], line + spans[s + 1], uint8_t{1});
    }
    return Zo_SetBitmapRegionMask(out.desc(), mask.data(), d.Width);
}

// Runs `work` on the bitmap as runOn does. For calls that give the bitmap
// new storage: once a zero-copy view was handed out, the work runs on a
// copy that then takes the bitmap's place, and the old storage stays with
// the Bitmap for the views (they keep showing the pixels of before).
int runChanging(Bitmap &b, CallProgress &p, bool newStorage, const std::function<int(BitmapDescriptor *)> &work) {
    int rc;
    {
        // The GIL goes first and the lock second: a thread waiting for the lock with the GIL in
        // hand would block the lock's holder as soon as that one needs Python. Leaving the block
        // undoes them in reverse, so the lock is free before the GIL is waited for.
        py::gil_scoped_release nogil;
        std::lock_guard lock(b.busy);
        ProgressScope scope(&p);
        CallThreads threads;
        // newStorage is the caller's promise: when it is false the work must leave the pixel
        // storage where it is, because a handed-out view may still be looking at it.
        if (!newStorage || !b.viewed) {
            rc = work(b.desc());
        } else {
            qxtool::Image fresh;
            rc = duplicate(b, fresh);
            if (rc == RC_SUCCESS) rc = work(fresh.desc());
            // The swap waits for success: a call that fails drops the copy and leaves the bitmap
            // as it was, while in the branch above whatever the work had already changed stays
            // changed.
            if (rc == RC_SUCCESS) {
                // Parked before the assignment below, which would otherwise release the storage
                // the views point to. b.viewed is not cleared here, so a later call with
                // newStorage copies again and retires one more image.
                b.retired.push_back(std::move(b.image));
                b.image = std::move(fresh);
            }
        }
    }
    // Calls that drop the region leave no region to report.
    if (b.desc()->Region == 0) b.regionSource = py::none();
    return rc;
}

// A catalogue step of the tool on the bitmap (the tool's own call).
void runCatalogue(Bitmap &b, qxtool::Step &step, py::object progress, const std::string &what, bool newStorage) {
    if (!qxtool::available(*step.spec)) raiseBadParameter(what + ": not available in this build");
    // Takes over a Python object, so it is made here, while the GIL is still held.
    CallProgress p(std::move(progress));
    // The step works on d, not on b.desc(): with a view alive d belongs to the copy, and b still
    // holds the old pixels. The report is dropped, as the methods return the bitmap alone.
    const int rc = runChanging(b, p, newStorage, [&](BitmapDescriptor *d) {
        qxtool::StepReport report;
        return step.spec->run(qxtool::operations(), d, step, report);
    });
    p.finish(what, rc);
}

// A step with every option at its catalogue default and no values yet. Callers then fill values
// and overwrite options by index, so their indexes must follow the catalogue's order: for
// remove_border 0 is dark, 1 trim, 2 margin and 3 limit. It keeps a pointer to the catalogue
// entry, not a copy.
qxtool::Step stepOf(const char *name) {
    qxtool::Step step;
    step.spec = &stepSpec(name);
    for (const qxtool::OptionSpec &o : step.spec->options) step.options.push_back(o.defaultValue);
    return step;
}

// An integer within [low, high], else BadParameterError naming the argument.
int64_t wholeIn(const py::handle &v, int64_t low, int64_t high, const char *name, const std::string &what) {
    // bool is a subclass of int in Python, so without the second test True would pass as 1.
    if (!py::isinstance<py::int_>(v) || py::isinstance<py::bool_>(v)) throw py::type_error(what + ": " + name + " is a whole number");
    int overflow = 0;
    // For an integer beyond 64 bits this sets overflow and returns -1 without a Python error, so
    // the result means nothing until overflow has been tested.
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow != 0 || n < low || n > high) {
        raiseBadParameter(what + ": " + name + " is out of range; it is " + std::to_string(low) + " to " + std::to_string(high));
    }
    return n;
}

// A number of degrees (or other unit) as a whole count of 1/scale, within
// [low, high] of those; at most `decimals` decimals, as the tool reads them.
int64_t scaled(const py::handle &v, int64_t scale, int64_t low, int64_t high, const char *name, const std::string &what,
               const std::string &range) {
    if (py::isinstance<py::bool_>(v) || (!py::isinstance<py::int_>(v) && !py::isinstance<py::float_>(v))) {
        throw py::type_error(what + ": " + name + " is a number");
    }
    // Counted in units of 1/scale: an angle of 12.34 with scale 100 becomes 1234, k = 0.34 with
    // scale 1000 becomes 340, give or take the rounding of doubles.
    const double x = v.cast<double>() * static_cast<double>(scale);
    // Must come first: a NaN makes every comparison below false, so it would slip through both
    // tests and reach the cast.
    if (!std::isfinite(x)) raiseBadParameter(what + ": " + name + " is out of range; it is " + range);
    const double r = std::round(x);
    // Lets through the tiny error of decimal fractions in binary, yet refuses real extra digits:
    // 1.234 degrees gives 123.4, which is 0.4 away from 123.
    if (std::fabs(x - r) > 1e-6 * std::max(1.0, std::fabs(x))) {
        raiseBadParameter(what + ": " + name + " has more decimals than the " + std::to_string(scale) + "ths it is given in");
    }
    // Compared as doubles before the cast, since converting a double that does not fit int64_t is
    // undefined.
    if (r < static_cast<double>(low) || r > static_cast<double>(high)) {
        raiseBadParameter(what + ": " + name + " is out of range; it is " + range);
    }
    return static_cast<int64_t>(r);
}

// fill: None or 'background' (the most frequent level), 'white', 'black',
// '#RRGGBB', an integer 0xRRGGBB or a (red, green, blue) triple.
int64_t fillOf(const py::object &fill, const std::string &what) {
    // One text for two exceptions: a string or sequence of the wrong form is a BadParameterError,
    // a type that is not accepted at all a TypeError.
    const std::string bad = what + ": fill is None, 'background', 'white', 'black', '#RRGGBB', 0 to 0xFFFFFF or (r, g, b)";
    if (fill.is_none()) return kBackground;
    if (py::isinstance<py::str>(fill)) {
        const std::string t = fill.cast<std::string>();
        if (t == "background") return kBackground;
        if (t == "white") return 0xFFFFFF;
        if (t == "black") return 0;
        // The length, the '#' and the digits are checked by hand because stol would also take a
        // sign, leading blanks or a 0x prefix; after the check it cannot throw. '#FF8000' gives
        // 0xFF8000.
        if (t.size() == 7 && t[0] == '#' && t.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
            return std::stol(t.substr(1), nullptr, 16);
        }
        raiseBadParameter(bad);
    }
    if (py::isinstance<py::int_>(fill) && !py::isinstance<py::bool_>(fill)) return wholeIn(fill, 0, 0xFFFFFF, "fill", what);
    if (py::isinstance<py::tuple>(fill) || py::isinstance<py::list>(fill)) {
        py::sequence s = fill;
        if (s.size() != 3) raiseBadParameter(bad);
        int64_t c = 0;
        // Red goes in first and ends on top: (255, 128, 0) runs 255, 65408, 16744448, which is
        // 0xFF8000. wholeIn refuses an element outside 0 to 255, so none can spill into its
        // neighbour.
        for (size_t i = 0; i < 3; ++i) c = c << 8 | wholeIn(s[i], 0, 255, "fill", what);
        return c;
    }
    throw py::type_error(bad);
}

void defSkew(py::class_<Bitmap> &cls) {
    cls.def("measure_skew", [](Bitmap &b, bool fine, py::object progress) {
            CallProgress p(std::move(progress));
            ZoSkewMeasure m{};
            const int rc = runOn(b, p, [&] { return Zo_MeasureSkew(b.desc(), &m, fine ? ZO_SKEW_FINE : 0); });
            p.finish(describeCall("measure_skew", {{"fine", py::bool_(fine)}}), rc);
            return measureOf(m);
        }, py::arg("fine") = false, py::kw_only(), py::arg("progress") = py::none(),
        R"(Measures the page's skew and judges it; changes nothing. A SkewMeasure.

The search of deskew (47 slopes about 0.45 degrees apart, up to +-10.19
degrees) over the region's bounding rectangle (the whole page without a
region), each slope scored as a correlation of the pixel pairs it compares.
confidence (0 to 1000) says how sharply the best slope stands out from its
neighbours and from any rival; below 30 the verdict is 'not text' (a photo,
a blank page, noise), else 'level' under 0.05 degrees, else 'skewed'.
at_limit: the best slope is the steepest searched (the page may be skewed
further; then the verdict is 'not text' unless the fitted peak lies inside).
fine: refine the angle between the slope steps (to about 0.05 degrees).
progress: callable(percent) -> bool, as for every call; the GIL is released.)");
    cls.def("straighten", [](Bitmap &b, bool fine, bool force, py::object fill, py::object progress) {
            const std::string what = describeCall("straighten", {{"fine", py::bool_(fine)}, {"force", py::bool_(force)}, {"fill", fill}});
            const int64_t colour = fillOf(fill, what);
            uint32_t flags = (fine ? ZO_SKEW_FINE : 0u) | (force ? ZO_SKEW_FORCE : 0u);
            // Black is 0, the same number that is passed when no colour was chosen; the flag is
            // what tells the two apart.
            if (colour != kBackground) flags |= ZO_SKEW_FILL;
            CallProgress p(std::move(progress));
            ZoSkewMeasure m{};
            const int rc = runOn(b, p, [&] {
                // kBackground is replaced by 0 here because as a uint32_t the -1 would turn into
                // 0xFFFFFFFF.
                return Zo_StraightenBitmap(b.desc(), &m, flags, colour == kBackground ? 0u : static_cast<uint32_t>(colour));
            });
            p.finish(what, rc);
            return measureOf(m);
        }, py::arg("fine") = false, py::arg("force") = false, py::arg("fill") = py::none(), py::kw_only(),
        py::arg("progress") = py::none(),
        R"(Measures as measure_skew and turns the whole page by the angle only when
the verdict is 'skewed' (or with force=True whenever the angle is not 0),
as the qximg tool's deskew does; returns the SkewMeasure. The region stays.
fill: the colour of the uncovered corners: None or 'background' (the most
frequent level, white for documents), 'white', 'black', '#RRGGBB', an
integer 0xRRGGBB or (red, green, blue).
Unlike deskew(), which always turns by the coarse angle, a photo, a blank
page or a level page is left as it is.
progress: callable(percent) -> bool; the GIL is released.)");
    cls.def("otsu_level", [](Bitmap &b, py::object progress) {
            CallProgress p(std::move(progress));
            int32_t level = 0;
            const int rc = runOn(b, p, [&] { return Zo_OtsuLevel(b.desc(), &level); });
            p.finish("otsu_level()", rc);
            return level;
        }, py::kw_only(), py::arg("progress") = py::none(),
        R"(Otsu's level (0 to 255) of the luminance histogram inside the region:
the level that best splits it into two classes (the lowest of equal ones),
as binarize('otsu') uses. Changes nothing.)");
}

void defBinarize(py::class_<Bitmap> &cls) {
    cls.def("binarize", [](Bitmap &b, py::object method, py::object window, py::object k, py::object progress) {
            const std::string what = describeCall("binarize", {{"method", method}, {"window", window}, {"k", k}});
            qxtool::Step step = stepOf("binarize");
            const qxtool::ArgSpec &m = step.spec->args[0];
            step.values = {numberArgument(m, "method", method, what, m.choices)};
            const int64_t side = wholeIn(window, 3, 4095, "window", what);
            // An odd side has a middle pixel: 31 is 15 to either side and the pixel itself.
            if (side % 2 == 0) raiseBadParameter(what + ": window " + std::to_string(side) + " must be odd (3 to 4095)");
            step.options[0] = side;
            step.options[1] = scaled(k, 1000, 1, 1000, "k", what, "0.001 to 1");
            const BitmapDescriptor &d = *b.desc();
            // Tested just for the method whose value is -2, the one that uses the window; with the
            // default of 31 a 20 x 20 image still passes with 'otsu'. Range and oddness were
            // checked above whatever the method.
            if (step.values[0] == -2 && (side > d.Width || side > d.Height)) {
                raiseBadParameter(what + ": window " + std::to_string(side) + " is larger than the image (" +
                                  std::to_string(d.Width) + " x " + std::to_string(d.Height) + ")");
            }
            runCatalogue(b, step, std::move(progress), what, true);
            return self(b);
        }, py::arg("method") = "otsu", py::arg("window") = 31, py::arg("k") = 0.34, py::kw_only(),
        py::arg("progress") = py::none(),
        R"(Replaces the bitmap by a 1-bit one, palette black and white: black where
the luminance (2R + 5G + B + 4) / 8 is at or below the level, white
elsewhere and outside the region (the region is dropped), as the qximg
tool's binarize.
method: 'otsu' (one level from the histogram, otsu_level()), 'sauvola' (a
level per pixel, T = m (1 + k (s / 128 - 1)) over the window about it) or a
fixed level 0 to 255.
window: sauvola's odd window side, 3 to 4095 pixels, at most the image's
width and height (default 31). k: sauvola's k, 0.001 to 1 (default 0.34);
larger k makes less black.
Returns the bitmap (calls chain); progress as for every call.)");
}

void defGeometry(py::class_<Bitmap> &cls) {
    cls.def("crop", [](Bitmap &b, py::object left, py::object top, py::object width, py::object height, py::object progress) {
            const std::string what = describeCall("crop", {{"left", left}, {"top", top}, {"width", width}, {"height", height}});
            qxtool::Step step = stepOf("crop");
            const char *names[] = {"left", "top", "width", "height"};
            // Parallel to names and in the order of the catalogue's arguments, so values ends up
            // as left, top, width, height; the test against the image size counts on those
            // positions.
            const py::object given[] = {left, top, width, height};
            for (size_t i = 0; i < 4; ++i) {
                const qxtool::ArgSpec &a = step.spec->args[i];
                step.values.push_back(numberArgument(a, names[i], given[i], what, a.choices));
            }
            const BitmapDescriptor &d = *b.desc();
            // Touching the edge is allowed: in an image 100 wide, left 90 with width 10 gives 100
            // and passes, with width 11 it is refused.
            if (step.values[0] + step.values[2] > d.Width || step.values[1] + step.values[3] > d.Height) {
                raiseBadParameter(what + ": the rectangle lies outside the image (" + std::to_string(d.Width) + " x " +
                                  std::to_string(d.Height) + ")");
            }
            runCatalogue(b, step, std::move(progress), what, true);
            return self(b);
        }, py::arg("left"), py::arg("top"), py::arg("width"), py::arg("height"), py::kw_only(),
        py::arg("progress") = py::none(),
        R"(Replaces the bitmap by the rectangle of `width` x `height` pixels whose
top-left corner is (left, top): depth, palette and resolution kept, the
region dropped. A rectangle reaching outside the image raises
BadParameterError. Returns the bitmap (calls chain).)");
    cls.def("content_bounds", [](Bitmap &b, py::object tolerance, py::object progress) {
            const std::string what = describeCall("content_bounds", {{"tolerance", tolerance}});
            const auto t = static_cast<int32_t>(wholeIn(tolerance, 0, 255, "tolerance", what));
            CallProgress p(std::move(progress));
            ZoRect r{};
            const int rc = runOn(b, p, [&] { return Zo_GetContentBounds(b.desc(), t, &r); });
            p.finish(what, rc);
            // right is exclusive, so a rectangle with a pixel in it has a right of at least 1, and
            // 0 can stand for nothing found. Both returns are wrapped in py::object to give the
            // lambda a single return type.
            if (r.right == 0) return py::object(py::none());
            return py::object(py::make_tuple(r.left, r.top, r.right, r.bottom));
        }, py::arg("tolerance") = 32, py::kw_only(), py::arg("progress") = py::none(),
        R"((left, top, right, bottom), right and bottom exclusive, of the pixels
inside the region whose luminance differs from the background (the most
frequent level) by more than `tolerance` (0 to 255); None when there are
none. Changes nothing.)");
    cls.def("trim", [](Bitmap &b, py::object tolerance, py::object margin, py::object progress) {
            const std::string what = describeCall("trim", {{"tolerance", tolerance}, {"margin", margin}});
            qxtool::Step step = stepOf("trim");
            for (size_t i = 0; i < 2; ++i) {
                const qxtool::ArgSpec &a = step.spec->options[i].arg;
                step.options[i] = numberArgument(a, i == 0 ? "tolerance" : "margin", i == 0 ? tolerance : margin, what, a.choices);
            }
            runCatalogue(b, step, std::move(progress), what, true);
            return self(b);
        }, py::arg("tolerance") = 32, py::arg("margin") = 0, py::kw_only(), py::arg("progress") = py::none(),
        R"(Crops away uniform margins, as the qximg tool's trim: keeps
content_bounds(tolerance) grown by `margin` pixels (0 to 100000) on every
side; an image of background only is left as it is. Returns the bitmap.)");
    cls.def("remove_border", [](Bitmap &b, py::object dark, py::object limit, bool trim, py::object margin, py::object progress) {
            const std::string what = describeCall("remove_border", {{"dark", dark}, {"limit", limit}, {"trim", py::bool_(trim)}, {"margin", margin}});
            qxtool::Step step = stepOf("border");
            const qxtool::ArgSpec &d = step.spec->options[0].arg, &m = step.spec->options[2].arg, &l = step.spec->options[3].arg;
            step.options[0] = numberArgument(d, "dark", dark, what, d.choices);
            step.options[1] = trim ? 1 : 0;
            step.options[2] = numberArgument(m, "margin", margin, what, m.choices);
            step.options[3] = numberArgument(l, "limit", limit, what, l.choices);
            // Painting alone works in the existing storage, so a view sees the white pixels; only
            // the crop of trim gives new storage and, once a view was handed out, needs the copy.
            runCatalogue(b, step, std::move(progress), what, trim);
            return self(b);
        }, py::arg("dark") = 128, py::arg("limit") = 50, py::arg("trim") = false, py::arg("margin") = 20, py::kw_only(),
        py::arg("progress") = py::none(),
        R"(Paints white every pixel darker than `dark` (1 to 255) connected through
such pixels to the image's edge: black scanner edges and dark margins go,
text clear of them stays, as the qximg tool's border. When they cover more
than `limit` percent of the page (1 to 100, default 50) they are taken for
content (a photo touching the edge) and nothing changes. The whole image
(the region is not looked at). trim=True then crops to the content plus
`margin` pixels. Returns the bitmap.)");
    cls.def("rotate", [](Bitmap &b, py::object angle, py::object fill, py::object progress) {
            const std::string what = describeCall("rotate", {{"angle", angle}, {"fill", fill}});
            const int64_t hundredths = scaled(angle, 100, -36000, 36000, "angle", what, "-360 to 360 degrees");
            // Checked before the branch, so a bad fill is refused even for quarter turns, which
            // uncover no corners and do not use it.
            const int64_t colour = fillOf(fill, what);
            if (hundredths % 9000 == 0) {
                // C++ keeps the sign in %, hence the second round: -9000 gives -1, then 3, so a
                // quarter turn back is three clockwise; 36000 gives 4 and ends as 0.
                const auto quarters = static_cast<int32_t>(((hundredths / 9000) % 4 + 4) % 4);
                CallProgress p(std::move(progress));
                // 0, 360 and -360 degrees come here as quarters = 0, which needs no new storage;
                // the other turns may exchange width and height.
                const int rc = runChanging(b, p, quarters != 0, [&](BitmapDescriptor *d) { return Zo_TurnBitmapQuarters(d, quarters); });
                p.finish(what, rc);
                return self(b);
            }
            qxtool::Step step = stepOf("rotate");
            // The angle stays in hundredths, and kBackground goes through unchanged as the option,
            // since it is the catalogue's own code for the background.
            step.values = {hundredths};
            step.options[0] = colour;
            runCatalogue(b, step, std::move(progress), what, false);
            return self(b);
        }, py::arg("angle"), py::arg("fill") = py::none(), py::kw_only(), py::arg("progress") = py::none(),
        R"(Turns the image clockwise by `angle` degrees (-360 to 360, at most two
decimals). Multiples of 90 are exact quarter turns: pixels move as stored,
width and height exchange for 90 and 270, the palette stays, the region is
dropped. Other angles turn about the centre keeping the size, as the qximg
tool's rotate (bilinear for gray and colour, nearest neighbour for palettes
and 1 bit), corners taking `fill`: None or 'background' (the most frequent
level), 'white', 'black', '#RRGGBB', 0xRRGGBB or (red, green, blue).
Returns the bitmap.)");
    cls.def("flip", [](Bitmap &b, py::object axis, py::object progress) {
            const std::string what = describeCall("flip", {{"axis", axis}});
            // An axis that is no str is not cast, which would fail with a less telling error, but
            // runs into the same refusal as an unknown word.
            const std::string a = py::isinstance<py::str>(axis) ? axis.cast<std::string>() : std::string();
            if (a != "horizontal" && a != "vertical") raiseBadParameter(what + ": axis is 'horizontal' or 'vertical'");
            const int32_t code = a == "horizontal" ? ZO_FLIP_HORIZONTAL : ZO_FLIP_VERTICAL;
            CallProgress p(std::move(progress));
            // Mirroring keeps size and depth, so it runs in place, and a view sees the mirrored
            // pixels.
            const int rc = runChanging(b, p, false, [&](BitmapDescriptor *d) { return Zo_FlipBitmap(d, code); });
            p.finish(what, rc);
            return self(b);
        }, py::arg("axis"), py::kw_only(), py::arg("progress") = py::none(),
        R"(Mirrors the image exactly: 'horizontal' swaps left and right, 'vertical'
top and bottom. The region is dropped. Returns the bitmap.)");
}

}  // namespace

// SkewMeasure is registered before the methods that return it, so pybind11 can write its Python
// name into their signatures. It gets no constructor: Python code receives measures and cannot
// make them.
void bindCleanup(py::module_ &m, py::class_<Bitmap> &cls) {
    py::class_<SkewMeasure>(m, "SkewMeasure",
                            "What measure_skew and straighten found: angle (hundredths of a degree, + for lines "
                            "rising to the right), coarse_angle (the best slope's, as deskew() uses), confidence "
                            "(0 to 1000), verdict ('level', 'skewed' or 'not text') and at_limit.")
        .def_readonly("angle", &SkewMeasure::angle)
        .def_readonly("coarse_angle", &SkewMeasure::coarseAngle)
        .def_readonly("confidence", &SkewMeasure::confidence)
        .def_readonly("verdict", &SkewMeasure::verdict)
        .def_readonly("at_limit", &SkewMeasure::atLimit)
        .def("__eq__", [](const SkewMeasure &a, const SkewMeasure &o) {
            return a.angle == o.angle && a.coarseAngle == o.coarseAngle && a.confidence == o.confidence &&
                   a.verdict == o.verdict && a.atLimit == o.atLimit;
        })
        .def("__repr__", [](const SkewMeasure &s) {
            return "SkewMeasure(angle=" + std::to_string(s.angle) + ", coarse_angle=" + std::to_string(s.coarseAngle) +
                   ", confidence=" + std::to_string(s.confidence) + ", verdict='" + s.verdict +
                   "', at_limit=" + (s.atLimit ? "True" : "False") + ")";
        });
    defSkew(cls);
    defBinarize(cls);
    defGeometry(cls);
}

}  // namespace qxpy
