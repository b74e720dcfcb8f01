// qximg.Bitmap itself: palette, region, resolution, copy, repr, and how
// calls reach the library from Python (helper threads, messages). O(1) per
// call, O(pixels) for copy().
#include "bitmap.h"

#include <thread>

#include "arrays.h"
#include "errors.h"
#include "files.h"

namespace qxpy {
namespace {

// Gives None above 8 bits, otherwise a fresh array filled from the entries, so edits to it reach
// the bitmap only when it is assigned back through setPalette.
py::object paletteOf(Bitmap &b) {
    const BitmapDescriptor &d = *b.desc();
    if (d.BitsPerPixel > 8) return py::none();
    const uint32_t count = d.ColorCount > 256 ? 256 : d.ColorCount;
    const qxtool::PaletteEntries entries = b.image.paletteEntries();
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(count), py::ssize_t{3}});
    auto v = out.mutable_unchecked<2>();
    for (uint32_t i = 0; i < count; ++i) {
        // Entry i takes four bytes from i * 4 in the order blue, green, red, 0, and the array
        // wants red first. For i = 2 red comes from byte 10, green from 9 and blue from 8.
        v(i, 0) = entries[i * 4 + 2];
        v(i, 1) = entries[i * 4 + 1];
        v(i, 2) = entries[i * 4 + 0];
    }
    return out;
}

void setPalette(Bitmap &b, const py::object &palette) {
    BitmapDescriptor &d = *b.desc();
    if (d.BitsPerPixel > 8) raiseBadParameter("Bitmap.palette: a " + std::to_string(d.BitsPerPixel) + "-bit bitmap has no palette");
    uint32_t count = 0;
    qxtool::PaletteEntries entries = paletteFrom(palette, count, d.BitsPerPixel);
    // paletteFrom only limits the rows to 1 << bits, while the bitmap may hold fewer colours: with
    // 4 bits and a ColorCount of 10, 12 rows pass there and are refused here. Fewer rows than
    // ColorCount are fine and leave the later entries as they were.
    if (count > d.ColorCount) {
        raiseBadParameter("Bitmap.palette: " + std::to_string(count) + " colours given, the palette holds " +
                          std::to_string(d.ColorCount));
    }
    // The GIL goes before the lock is taken. A thread that waited for `busy` with the GIL held
    // would block a holder whose progress callable needs the GIL, and neither could go on.
    py::gil_scoped_release nogil;
    std::lock_guard lock(b.busy);
    Zo_WritePaletteColors(d.Palette, 0, count, entries.data());
}

// Takes None, a four-item tuple or list, or a mask array. Each branch sets `rc` and `source`, and
// what the region was set from changes only after the library has accepted the new one.
void setRegion(Bitmap &b, const py::object &region) {
    BitmapDescriptor &d = *b.desc();
    int rc = RC_SUCCESS;
    py::object source = py::none();
    if (region.is_none()) {
        py::gil_scoped_release nogil;
        std::lock_guard lock(b.busy);
        rc = Zo_FreeBitmapRegion(&d);
    } else if (py::isinstance<py::tuple>(region) || py::isinstance<py::list>(region)) {
        py::sequence s = region;
        if (s.size() != 4) raiseBadParameter("Bitmap.region: give (left, top, right, bottom)");
        int64_t v[4];
        // Read as 64-bit so that the range check sees the real number: 4294967297 narrowed to 32
        // bits first would pass as 1.
        for (size_t i = 0; i < 4; ++i) v[i] = s[i].cast<int64_t>();
        // Refuses empty and reversed rectangles too. On a 100 x 50 bitmap (0, 0, 100, 50) is the
        // whole image, while (10, 0, 10, 5) fails because left equals right. What passes lies
        // within the bitmap's size, so the casts below lose nothing.
        if (v[0] < 0 || v[1] < 0 || v[0] >= v[2] || v[1] >= v[3] || v[2] > d.Width || v[3] > d.Height) {
            raiseBadParameter("Bitmap.region: (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
                              std::to_string(v[2]) + ", " + std::to_string(v[3]) +
                              ") is not a rectangle inside " + std::to_string(d.Width) + " x " +
                              std::to_string(d.Height) + " (right and bottom are exclusive)");
        }
        const ZoRect rect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                          static_cast<int32_t>(v[3])};
        // Made before the GIL is released, since building a tuple needs it.
        source = py::make_tuple(rect.left, rect.top, rect.right, rect.bottom);
        py::gil_scoped_release nogil;
        std::lock_guard lock(b.busy);
        rc = Zo_SetBitmapRegionRect(&d, &rect);
    } else {
        py::array a = py::array::ensure(region);
        if (!a || a.ndim() != 2 || a.shape(0) != d.Height || a.shape(1) != d.Width) {
            raiseBadParameter("Bitmap.region: a mask must be an array of the bitmap's shape (" +
                              std::to_string(d.Height) + ", " + std::to_string(d.Width) + "), not " +
                              (a ? shapeText(a) : std::string("that")));
        }
        // Any non-zero value becomes true. The C-ordered result has one byte per pixel and no gaps
        // between rows, which is why d.Width serves as the row stride below.
        py::array_t<bool, py::array::c_style | py::array::forcecast> mask(a.attr("astype")("bool"));
        // Kept apart from the caller's array, so that later edits there change neither what the
        // region reads back nor what copyOf sets again.
        source = mask.attr("copy")();
        const auto *bytes = reinterpret_cast<const uint8_t *>(mask.data());
        py::gil_scoped_release nogil;
        std::lock_guard lock(b.busy);
        rc = Zo_SetBitmapRegionMask(&d, bytes, d.Width);
    }
    if (rc != RC_SUCCESS) raiseStatus("Bitmap.region", rc);
    // Assigned once the GIL is held again, because it changes Python reference counts.
    b.regionSource = source;
}

std::string depthText(const BitmapDescriptor &d, int grayKind) {
    if (d.BitsPerPixel <= 8) {
        return std::to_string(d.BitsPerPixel) + "-bit " + (grayKind == 1 ? "gray" : grayKind == 2 ? "inverted gray" : "palette");
    }
    return std::to_string(d.BitsPerPixel) + "-bit " + (d.BitsPerPixel == 16 ? "5-5-5 colour" : "colour");
}

// Copies row by row into newly made storage, then sets the region again from its source. The copy
// starts with its own lock and with no views or retired storage.
std::unique_ptr<Bitmap> copyOf(Bitmap &b) {
    auto copy = std::make_unique<Bitmap>();
    const BitmapDescriptor &d = *b.desc();
    const qxtool::PaletteEntries entries = b.image.paletteEntries();
    int rc;
    {
        py::gil_scoped_release nogil;
        std::lock_guard lock(b.busy);
        rc = copy->image.make(d.Width, d.Height, d.BitsPerPixel, d.ColorOrder,
                              d.BitsPerPixel <= 8 ? entries.data() : nullptr, d.BitsPerPixel <= 8 ? d.ColorCount : 0);
        std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
        // `rc` is part of the condition, so a failed make() copies no rows and the first row that
        // fails ends the loop.
        for (int32_t y = 0; y < d.Height && rc == RC_SUCCESS; ++y) {
            if (!b.image.readRow(y, row.data()) || !copy->image.writeRow(y, row.data(), static_cast<uint32_t>(row.size()))) {
                rc = RC_BAD_BITMAP;
            }
        }
    }
    if (rc != RC_SUCCESS) raiseStatus("Bitmap.copy()", rc);
    copy->image.meta = b.image.meta;
    // The stored source is already a form setRegion accepts, a tuple or a boolean array of the
    // same shape, and the copy has the same size.
    if (!b.regionSource.is_none()) setRegion(*copy, b.regionSource);
    return copy;
}

}  // namespace

int runOnFreshThread(Bitmap &bitmap, CallProgress &progress, const std::function<int()> &work) {
    // Must come before the thread starts: it changes plain fields that report() reads on the
    // runner without a lock.
    const bool watchSignals = progress.moveSignalCheck();
    py::gil_scoped_release nogil;
    int rc = RC_SUCCESS;
    std::thread runner([&] {
        {
            // Locked on the runner, as a recursive mutex belongs to the thread that took it. The
            // inner block ends the lock and the callback scope before markDone() lets the waiter
            // go on.
            std::lock_guard lock(bitmap.busy);
            ProgressScope scope(&progress);
            CallThreads threads;
            rc = work();
        }
        progress.markDone();
    });
    // Each percentage wakes this thread, which looks for Ctrl-C; a refusal
    // then stops the operation at its next percentage.
    for (bool done = !watchSignals; !done;) {
        done = progress.waitForReport();
        // Held for one check per wake only, so that a progress callable on the runner can get the
        // GIL in between.
        py::gil_scoped_acquire gil;
        progress.checkSignalsNow();
    }
    runner.join();
    return rc;
}

std::string describeCall(const std::string &name, const std::vector<std::pair<const char *, py::object>> &args) {
    std::string text = name + "(";
    bool first = true;
    for (const auto &[key, value] : args) {
        if (value.is_none()) continue;
        std::string shown = py::repr(value);
        // A repr of 41 bytes is cut to 37 plus three dots, so a value takes at most 40.
        if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
        text += (first ? "" : ", ") + std::string(key) + "=" + shown;
        first = false;
    }
    return text + ")";
}

py::object wrapImage(qxtool::Image &&image) {
    auto b = std::make_unique<Bitmap>();
    b->image = std::move(image);
    return py::cast(std::move(b));
}

void bindBitmap(py::module_ &m, py::class_<Bitmap> &cls) {
    bindArrays(cls);
    cls.def("copy", &copyOf, "A new bitmap with the same pixels, palette, region and resolution.")
        .def_property_readonly("width", [](Bitmap &b) { return b.image.width(); }, "Pixels per row.")
        .def_property_readonly("height", [](Bitmap &b) { return b.image.height(); }, "Rows.")
        .def_property_readonly("bits", [](Bitmap &b) { return b.image.bits(); },
                               "Bits per pixel: 1..8 (palette), 16 (5-5-5), 24 or 32.")
        .def_property("palette", &paletteOf, &setPalette,
                      "The palette as an N x 3 uint8 array of red, green, blue (a copy), or None for 16 "
                      "bits and more. Setting it writes the first N entries.")
        .def_property("region", [](Bitmap &b) { return b.regionSource; }, &setRegion,
                      "Where operations may change pixels: None (everywhere), a (left, top, right, "
                      "bottom) rectangle (right and bottom exclusive, y = 0 at the top) or a boolean "
                      "mask array of shape (height, width). Reading gives what it was set from.")
        .def_property("dpi",
                      [](Bitmap &b) { return py::make_tuple(b.image.meta.dpiX, b.image.meta.dpiY); },
                      [](Bitmap &b, std::pair<double, double> dpi) {
                          b.image.meta.dpiX = dpi.first;
                          b.image.meta.dpiY = dpi.second;
                      },
                      "Resolution (x, y) in dots per inch as read from a file; (0, 0) when unknown. "
                      "Written to files that can hold it.")
        .def("__repr__", [](Bitmap &b) {
            return "<qximg.Bitmap " + std::to_string(b.image.width()) + " x " + std::to_string(b.image.height()) +
                   ", " + depthText(*b.desc(), b.image.grayKind()) + ">";
        });
    bindFiles(m, cls);
}

}  // namespace qxpy
