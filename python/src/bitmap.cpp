// Bitmaps from and to NumPy arrays, palette, region and resolution, files.
// O(pixels) per conversion: one kernel row write or read per row, the hot
// loops are the packing of 1-bit rows and the byte copies; to_array(copy=
// False) is O(1) where stored rows already are the array's layout.
#include "bitmap.h"

#include <cstring>
#include <thread>

#include "errors.h"
#include "io/formats.h"
#include "io/row_forms.h"

namespace qxpy {
namespace {

using Array8 = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

std::string shapeText(const py::array &a) {
    std::string t = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) t += (i ? ", " : "") + std::to_string(a.shape(i));
    return t + (a.ndim() == 1 ? ",)" : ")");
}

// Palette entries (blue, green, red, 0) from an N x 3 array of R, G, B.
qxtool::PaletteEntries paletteFrom(const py::object &palette, uint32_t &count, int32_t bits) {
    py::array a = py::array::ensure(palette);
    if (!a || a.ndim() != 2 || a.shape(1) != 3 || a.shape(0) < 1 || a.shape(0) > (1 << bits)) {
        raiseBadParameter("palette: give an N x 3 array of red, green, blue with 1 to " +
                          std::to_string(1 << bits) + " rows for " + std::to_string(bits) +
                          " bits, not " + (a ? shapeText(a) : std::string("that")));
    }
    if (!py::isinstance<py::array_t<uint8_t>>(a)) raiseBadParameter("palette: give uint8 values");
    Array8 rgb = Array8::ensure(a);
    qxtool::PaletteEntries entries{};
    count = static_cast<uint32_t>(rgb.shape(0));
    auto v = rgb.unchecked<2>();
    for (uint32_t i = 0; i < count; ++i) {
        entries[i * 4 + 0] = v(i, 2);
        entries[i * 4 + 1] = v(i, 1);
        entries[i * 4 + 2] = v(i, 0);
    }
    return entries;
}

// Gray ramp of 1 << bits levels, as the kernel's gray palettes.
qxtool::PaletteEntries grayRamp(int32_t bits, uint32_t &count) {
    qxtool::PaletteEntries entries{};
    count = 1u << bits;
    for (uint32_t i = 0; i < count; ++i) {
        const auto level = static_cast<uint8_t>((i * 255 + (count - 1) / 2) / (count - 1));
        entries[i * 4] = entries[i * 4 + 1] = entries[i * 4 + 2] = level;
    }
    return entries;
}

void checkMade(int rc, int32_t width, int32_t height, int32_t bits) {
    if (rc == RC_SUCCESS) return;
    raiseStatus("Bitmap.from_array(" + std::to_string(width) + " x " + std::to_string(height) +
                    ", bits=" + std::to_string(bits) + ")",
                rc);
}

int32_t dimension(py::ssize_t n, const char *what) {
    if (n < 1 || n > INT32_MAX) raiseBadParameter(std::string("Bitmap.from_array: the array's ") + what +
                                                  " must be 1 to 2147483647");
    return static_cast<int32_t>(n);
}

std::unique_ptr<Bitmap> fromArray(py::array a, py::object bitsArg, py::object palette) {
    const bool isBool = a.dtype().kind() == 'b';
    if (!isBool && !py::isinstance<py::array_t<uint8_t>>(a)) {
        throw py::type_error("Bitmap.from_array: give a uint8 (or, for 1 bit, bool) array, not " +
                             std::string(py::str(a.dtype())));
    }
    if (a.ndim() != 2 && !(a.ndim() == 3 && (a.shape(2) == 3 || a.shape(2) == 4))) {
        raiseBadParameter("Bitmap.from_array: give H x W (gray, indices, bool), H x W x 3 (RGB) or "
                          "H x W x 4 (RGBA), not " + shapeText(a));
    }
    const int32_t height = dimension(a.shape(0), "height"), width = dimension(a.shape(1), "width");
    const int channels = a.ndim() == 2 ? 1 : static_cast<int>(a.shape(2));
    int32_t bits = bitsArg.is_none() ? 0 : bitsArg.cast<int32_t>();
    if (bits == 0) bits = isBool ? 1 : channels == 1 ? 8 : channels == 3 ? 24 : 32;
    const bool valid = isBool ? bits == 1
                     : channels == 1 ? bits >= 1 && bits <= 8
                     : channels == 3 ? (bits >= 1 && bits <= 8) || bits == 16 || bits == 24 || bits == 32
                                     : bits == 32;
    if (!valid) {
        raiseBadParameter("Bitmap.from_array: bits=" + std::to_string(bits) + " does not go with a " +
                          (isBool ? "bool " : "") + shapeText(a) + " array");
    }
    if (channels == 3 && bits <= 8 && palette.is_none()) {
        raiseBadParameter("Bitmap.from_array: colours into " + std::to_string(bits) +
                          " bits need a palette to match them to");
    }
    if (!palette.is_none() && bits > 8) {
        raiseBadParameter("Bitmap.from_array: a palette goes with 1 to 8 bits, not " + std::to_string(bits));
    }

    auto bitmap = std::make_unique<Bitmap>();
    qxtool::Image &image = bitmap->image;
    uint32_t count = 0;
    qxtool::PaletteEntries entries{};
    if (!palette.is_none()) {
        entries = paletteFrom(palette, count, bits);
        checkMade(image.make(width, height, bits, ZO_ORDER_RGB, entries.data(), count), width, height, bits);
    } else if (bits <= 8) {
        entries = grayRamp(bits, count);
        // 8-bit gray is the kernel's own kind (bits 0) with the 256-gray palette.
        checkMade(bits == 8 ? image.make(width, height, 0, ZO_ORDER_RGB)
                            : image.make(width, height, bits, ZO_ORDER_RGB, entries.data(), count),
                  width, height, bits);
        image.meta.grayFile = true;
    } else {
        checkMade(image.make(width, height, bits, bits == 16 ? ZO_ORDER_BGR : ZO_ORDER_RGB), width, height, bits);
    }

    Array8 pixels = Array8::ensure(isBool ? a.attr("view")("uint8") : py::object(a));
    const uint8_t *data = pixels.data();
    const size_t inRow = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const uint32_t limit = bits == 8 || channels != 1 ? 256 : 1u << bits;
    if (channels == 1 && !isBool && limit < 256) {
        for (size_t i = 0, n = inRow * static_cast<size_t>(height); i < n; ++i) {
            if (data[i] >= limit) {
                raiseBadParameter("Bitmap.from_array: value " + std::to_string(data[i]) + " does not fit " +
                                  std::to_string(bits) + " bits (0 to " + std::to_string(limit - 1) + ")");
            }
        }
    }
    bool ok = true;
    {
        py::gil_scoped_release nogil;
        const size_t bufferBytes =
            std::max<size_t>(Zo_GetRowBufferSize(width, 24, width, bits), static_cast<size_t>(image.rowBytes()));
        std::vector<uint8_t> row(bufferBytes + inRow);
        for (int32_t y = 0; y < height && ok; ++y) {
            const uint8_t *in = data + static_cast<size_t>(y) * inRow;
            if (channels == 1 && bits < 8) {
                std::fill(row.begin(), row.end(), 0);
                for (int32_t x = 0; x < width; ++x) qxtool::storePackedIndex(row.data(), x, bits, in[x]);
            } else if (channels == 3 && bits != 24) {
                std::memcpy(row.data(), in, inRow);
                // R,G,B to 5-5-5 words, to 32-bit pixels (fourth byte 0) or to
                // the nearest palette entries.
                ok = Zo_ConvertRowFormat(row.data(), width, 24, bits, ZO_ORDER_RGB, image.desc()->ColorOrder,
                                         nullptr, entries.data()) == RC_SUCCESS;
            } else {
                std::memcpy(row.data(), in, inRow);
            }
            ok = ok && image.writeRow(y, row.data(), static_cast<uint32_t>(image.rowBytes()));
        }
    }
    if (!ok) raiseBadParameter("Bitmap.from_array: the kernel refused a row");
    return bitmap;
}

enum class Form { Auto, Indices, Gray, Rgb };

Form formOf(const py::object &form) {
    if (form.is_none()) return Form::Auto;
    const std::string f = py::str(form);
    if (f == "indices") return Form::Indices;
    if (f == "gray") return Form::Gray;
    if (f == "rgb") return Form::Rgb;
    raiseBadParameter("Bitmap.to_array: form is None, 'indices', 'gray' or 'rgb', not '" + f + "'");
}

py::array toArray(py::object self, bool copy, py::object formArg) {
    Bitmap &b = self.cast<Bitmap &>();
    const BitmapDescriptor &d = *b.desc();
    const int32_t w = d.Width, h = d.Height, bits = d.BitsPerPixel;
    Form form = formOf(formArg);
    if (form == Form::Indices && bits > 8) raiseBadParameter("Bitmap.to_array: a " + std::to_string(bits) + "-bit bitmap has no indices");
    if (form == Form::Auto) {
        // Palettes of grays give intensities, other palettes their indices.
        form = bits == 1 ? Form::Indices
             : bits <= 8 ? (qxtool::grayPalette(b.image, b.image.paletteEntries()) ? Form::Gray : Form::Indices)
                         : Form::Auto;
    }
    const int channels = form == Form::Rgb || (form == Form::Auto && bits < 32) ? 3 : form == Form::Auto ? 4 : 1;
    std::vector<py::ssize_t> shape = {h, w};
    if (channels > 1) shape.push_back(channels);

    // Stored rows are the array's rows: 8-bit indices (intensities when the
    // palette is the identity ramp), 24 and 32 bits stored red first.
    const bool viewable = (bits == 8 && (form == Form::Indices || (form == Form::Gray && b.image.grayKind() == 1 &&
                                                                    d.ColorCount == 256))) ||
                          (form == Form::Auto && (bits == 24 || bits == 32) && d.ColorOrder == ZO_ORDER_RGB);
    if (!copy && viewable) {
        const uint8_t *top = nullptr;
        {
            // Without the GIL: an operation holding the bitmap may need it
            // for its progress callable.
            py::gil_scoped_release nogil;
            std::lock_guard lock(b.busy);
            const uint32_t token = Zo_LockBitmap(&d);
            top = Zo_GetBitmapRowAddress(&d, b.image.storedRow(0));
            Zo_UnlockBitmap(&d, token);
        }
        if (top != nullptr) {
            const py::ssize_t line = d.RowDirection == ZO_ROWS_BOTTOM_UP ? -d.BytesPerLine : d.BytesPerLine;
            std::vector<py::ssize_t> strides = {line, channels};
            if (channels > 1) strides.push_back(1);
            // The Bitmap is the array's base: it lives while the array does.
            return py::array(py::dtype::of<uint8_t>(), shape, strides, top, self);
        }
    }

    const bool asBool = bits == 1 && form == Form::Indices;
    py::array out = asBool ? py::array(py::dtype::of<bool>(), shape) : py::array(py::dtype::of<uint8_t>(), shape);
    auto *target = static_cast<uint8_t *>(out.mutable_data());
    bool ok = true;
    {
        py::gil_scoped_release nogil;
        std::lock_guard lock(b.busy);
        qxtool::RowForms forms(b.image);
        const size_t outRow = static_cast<size_t>(w) * static_cast<size_t>(channels);
        for (int32_t y = 0; y < h && forms.ok(); ++y) {
            const uint8_t *row = form == Form::Indices ? forms.indices(y)
                               : form == Form::Gray    ? forms.gray(y)
                               : channels == 3         ? forms.rgb(y)
                                                       : forms.rgba(y);
            if (row == nullptr) break;
            uint8_t *to = target + static_cast<size_t>(y) * outRow;
            if (asBool) {
                for (int32_t x = 0; x < w; ++x) to[x] = row[x] != 0;
            } else {
                std::memcpy(to, row, outRow);
            }
        }
        ok = forms.ok();
    }
    if (!ok) raiseStatus("Bitmap.to_array()", RC_BAD_BITMAP);
    return out;
}

py::object paletteOf(Bitmap &b) {
    const BitmapDescriptor &d = *b.desc();
    if (d.BitsPerPixel > 8) return py::none();
    const uint32_t count = d.ColorCount > 256 ? 256 : d.ColorCount;
    const qxtool::PaletteEntries entries = b.image.paletteEntries();
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(count), py::ssize_t{3}});
    auto v = out.mutable_unchecked<2>();
    for (uint32_t i = 0; i < count; ++i) {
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
    if (count > d.ColorCount) {
        raiseBadParameter("Bitmap.palette: " + std::to_string(count) + " colours given, the palette holds " +
                          std::to_string(d.ColorCount));
    }
    py::gil_scoped_release nogil;
    std::lock_guard lock(b.busy);
    Zo_WritePaletteColors(d.Palette, 0, count, entries.data());
}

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
        for (size_t i = 0; i < 4; ++i) v[i] = s[i].cast<int64_t>();
        if (v[0] < 0 || v[1] < 0 || v[0] >= v[2] || v[1] >= v[3] || v[2] > d.Width || v[3] > d.Height) {
            raiseBadParameter("Bitmap.region: (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
                              std::to_string(v[2]) + ", " + std::to_string(v[3]) +
                              ") is not a rectangle inside " + std::to_string(d.Width) + " x " +
                              std::to_string(d.Height) + " (right and bottom are exclusive)");
        }
        const ZoRect rect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                          static_cast<int32_t>(v[3])};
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
        py::array_t<bool, py::array::c_style | py::array::forcecast> mask(a.attr("astype")("bool"));
        source = mask.attr("copy")();
        const auto *bytes = reinterpret_cast<const uint8_t *>(mask.data());
        py::gil_scoped_release nogil;
        std::lock_guard lock(b.busy);
        rc = Zo_SetBitmapRegionMask(&d, bytes, d.Width);
    }
    if (rc != RC_SUCCESS) raiseStatus("Bitmap.region", rc);
    b.regionSource = source;
}

std::string depthText(const BitmapDescriptor &d, int grayKind) {
    if (d.BitsPerPixel <= 8) {
        return std::to_string(d.BitsPerPixel) + "-bit " + (grayKind == 1 ? "gray" : grayKind == 2 ? "inverted gray" : "palette");
    }
    return std::to_string(d.BitsPerPixel) + "-bit " + (d.BitsPerPixel == 16 ? "5-5-5 colour" : "colour");
}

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
        for (int32_t y = 0; y < d.Height && rc == RC_SUCCESS; ++y) {
            if (!b.image.readRow(y, row.data()) || !copy->image.writeRow(y, row.data(), static_cast<uint32_t>(row.size()))) {
                rc = RC_BAD_BITMAP;
            }
        }
    }
    if (rc != RC_SUCCESS) raiseStatus("Bitmap.copy()", rc);
    copy->image.meta = b.image.meta;
    if (!b.regionSource.is_none()) setRegion(*copy, b.regionSource);
    return copy;
}

// A path given as str, bytes or os.PathLike.
std::string pathText(const py::object &path) {
    py::object text = py::module_::import("os").attr("fsdecode")(path);
    return text.cast<std::string>();
}

// The tool's note on multi-page files, as a UserWarning.
void warnFirstPageOnly(const std::string &path, const qxtool::Image &image) {
    if (image.meta.pages <= 1) return;
    const std::string note = path + ": only the first of its " + std::to_string(image.meta.pages) + " pages is read";
    if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0) throw py::error_already_set();
}

}  // namespace

int runOnFreshThread(Bitmap &bitmap, CallProgress &progress, const std::function<int()> &work) {
    const bool watchSignals = progress.moveSignalCheck();
    py::gil_scoped_release nogil;
    int rc = RC_SUCCESS;
    std::thread runner([&] {
        {
            std::lock_guard lock(bitmap.busy);
            ProgressScope scope(&progress);
            rc = work();
        }
        progress.markDone();
    });
    // Each percentage wakes this thread, which looks for Ctrl-C; a refusal
    // then stops the operation at its next percentage.
    for (bool done = !watchSignals; !done;) {
        done = progress.waitForReport();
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
    cls.def_static("from_array", &fromArray, py::arg("array"), py::arg("bits") = py::none(),
                   py::arg("palette") = py::none(),
                   R"(A new bitmap holding a copy of `array`.

H x W uint8: 8-bit gray (values are intensities); with bits=1..7 the
values are levels of a gray ramp of 2**bits entries; with a palette (an
N x 3 uint8 array of red, green, blue) they are palette indices.
H x W bool: 1 bit, True is a set bit (palette entry 1, white in the
default black-and-white palette).
H x W x 3 uint8: red, green, blue; bits=24 (default), 16 (5-5-5, each
channel keeps its top 5 bits), 32, or 1..8 with a palette (each pixel
takes the nearest entry).
H x W x 4 uint8: red, green, blue and a fourth byte kept as it is (32 bits).
Raises BadParameterError for shapes, depths or values that do not fit.)")
        .def("to_array", &toArray, py::arg("copy") = true, py::arg("form") = py::none(),
             R"(The pixels as a NumPy array, rows from the top, channels in the order
red, green, blue. form=None: H x W bool for 1 bit (True = bit set); for 2..8
bits H x W uint8 intensities when every palette entry is a gray, else the
palette indices; H x W x 3 for 16 and 24 bits; H x W x 4 for 32 bits (the
fourth byte as stored). form='indices' (1..8 bits, bool for 1 bit), 'gray'
(intensities (2R + 5G + B + 4) >> 3) or 'rgb' (H x W x 3) for any depth.

Operations on palette bitmaps without a region change only the palette, so
after invert() an 8-bit gray bitmap keeps its indices and reads inverted.

copy=False gives a view on the stored rows, without copying, where they are
already the array's layout: indices of 8-bit bitmaps, intensities of 8-bit
gray whose palette is the identity ramp, and 24- and 32-bit bitmaps stored
red first (as from_array makes them). Elsewhere it copies. The view keeps the bitmap alive; writing through it changes the
bitmap directly (the region does not apply), and it must not be written
while an operation runs on the bitmap in another thread.)")
        .def("copy", &copyOf, "A new bitmap with the same pixels, palette, region and resolution.")
        .def("write", [](Bitmap &b, const py::object &where, int quality) {
                const std::string path = pathText(where);
                if (quality < 1 || quality > 100) raiseBadParameter("write: quality is 1 to 100, not " + std::to_string(quality));
                qxtool::WriteOptions options;
                options.jpegQuality = quality;
                qxtool::Outcome r;
                {
                    py::gil_scoped_release nogil;
                    std::lock_guard lock(b.busy);
                    r = qxtool::writeImage(b.image, path, options);
                }
                if (r.exit == qxtool::Exit::Usage) raiseBadParameter(r.message);
                if (!r.ok()) raiseFileError(r.message);
            }, py::arg("path"), py::arg("quality") = 90,
            R"(Writes the bitmap as the qximg tool does: the format from the name's
extension (.png, .tif/.tiff, .jpg/.jpeg, .pnm/.pbm/.pgm/.ppm), depth,
palette and resolution kept where the format can hold them. The bytes go to
a temporary file beside `path`, renamed into place only when complete.
quality: JPEG quality, 1 to 100. Raises FileError (or BadParameterError for
a name without a known extension).)")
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
    m.def("read", [](const py::object &where) {
            const std::string path = pathText(where);
            qxtool::Image image;
            qxtool::Outcome r;
            {
                py::gil_scoped_release nogil;
                r = qxtool::readImage(path, image);
            }
            if (!r.ok()) raiseFileError(r.message);
            warnFirstPageOnly(path, image);
            return wrapImage(std::move(image));
        }, py::arg("path"),
        R"(Reads an image file as the qximg tool does: PNG, TIFF (its first page),
JPEG or PNM, told by the first bytes. Depth, palette and resolution are
kept. Raises FileError with the file and the reason.)");
    m.def("read_pages", [](const py::object &where) {
            const std::string path = pathText(where);
            // ---- One place to switch to the multi-page reader ----
            // Reads the first page only, through readImage; once formats.h
            // has readPages(path, std::vector<Image>&, ReadOptions), read
            // them all here and wrap each.
            qxtool::Image image;
            qxtool::Outcome r;
            {
                py::gil_scoped_release nogil;
                r = qxtool::readImage(path, image);
            }
            if (!r.ok()) raiseFileError(r.message);
            warnFirstPageOnly(path, image);
            py::list pages;
            pages.append(wrapImage(std::move(image)));
            return pages;
        }, py::arg("path"),
        "The pages of an image file as a list of Bitmaps (for now only the first page of a "
        "multi-page TIFF).");
}

}  // namespace qxpy
