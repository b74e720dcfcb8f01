// Bitmaps from and to NumPy arrays: from_array in every form, to_array as
// copies or as views on stored rows. O(pixels) per copy, one kernel row write
// or read per row; the hot loops are packing 1-bit rows and the byte copies.
// A view is O(1).
#include "arrays.h"

#include <cstring>

#include "errors.h"
#include "io/row_forms.h"

namespace qxpy {
namespace {

using Array8 = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

// Gray ramp of 1 << bits levels, as the kernel's gray palettes.
qxtool::PaletteEntries grayRamp(int32_t bits, uint32_t &count) {
    qxtool::PaletteEntries entries{};
    count = 1u << bits;
    for (uint32_t i = 0; i < count; ++i) {
        // Adding half the divisor rounds to the nearest level and makes the ramp end exactly at
        // 255: 2 bits give 0, 85, 170, 255, and 3 bits start 0, 36, 73, 109. With bits of 0 the
        // divisor would be zero, so callers pass at least 1.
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
    // The test is made on the full ssize_t, before the cast, so a huge dimension cannot wrap into
    // a plausible int32_t. Empty arrays are refused here too.
    if (n < 1 || n > INT32_MAX) raiseBadParameter(std::string("Bitmap.from_array: the array's ") + what +
                                                  " must be 1 to 2147483647");
    return static_cast<int32_t>(n);
}

// Works in three stages: check shape, depth and palette; make the bitmap with its palette; then
// check the values and write row by row with the GIL released. The bitmap is held by a unique_ptr
// throughout, so an exception at any stage after its creation destroys it.
std::unique_ptr<Bitmap> fromArray(py::array a, py::object bitsArg, py::object palette) {
    const bool isBool = a.dtype().kind() == 'b';
    // This tests the dtype and converts nothing. It has to come before Array8::ensure below, whose
    // forcecast would otherwise squeeze floats or wider integers into bytes without a word.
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
    // bits=0 is treated like None: both take the default depth for the array's shape and type.
    int32_t bits = bitsArg.is_none() ? 0 : bitsArg.cast<int32_t>();
    if (bits == 0) bits = isBool ? 1 : channels == 1 ? 8 : channels == 3 ? 24 : 32;
    // Past this check bits is 1 to 8, 16, 24 or 32. Together with the palette test further down,
    // this keeps the shifts by bits in paletteFrom, grayRamp and the value limit within 1 to 8.
    const bool valid = isBool ? bits == 1
                     : channels == 1 ? bits >= 1 && bits <= 8
                     : channels == 3 ? (bits >= 1 && bits <= 8) || bits == 16 || bits == 24 || bits == 32
                                     : bits == 32;
    if (!valid) {
        raiseBadParameter("Bitmap.from_array: bits=" + std::to_string(bits) + " does not go with a " +
                          (isBool ? "bool " : "") + shapeText(a) + " array");
    }
    // Without a palette the rows would have nothing to be matched against: the conversion below
    // picks the nearest of the given entries, and no gray ramp is assumed for colours.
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
        // Sets count to the number of rows given, which may be fewer than 2**bits; the bitmap is
        // made with just that many entries.
        entries = paletteFrom(palette, count, bits);
        checkMade(image.make(width, height, bits, ZO_ORDER_RGB, entries.data(), count), width, height, bits);
    } else if (bits <= 8) {
        entries = grayRamp(bits, count);
        // 8-bit gray is the kernel's own kind (bits 0) with the 256-gray palette.
        checkMade(bits == 8 ? image.make(width, height, 0, ZO_ORDER_RGB)
                            : image.make(width, height, bits, ZO_ORDER_RGB, entries.data(), count),
                  width, height, bits);
        // Set whenever the gray ramp was chosen here, bool arrays included. A palette given by the
        // caller does not set it, even if all its entries are gray.
        image.meta.grayFile = true;
    } else {
        // 24 and 32 bits are stored red first, the array's own channel order. That is why their
        // rows can be copied unchanged below and why to_array can offer views on them.
        checkMade(image.make(width, height, bits, bits == 16 ? ZO_ORDER_BGR : ZO_ORDER_RGB), width, height, bits);
    }

    // Gives C-contiguous bytes, so a transposed or sliced array is copied into plain row order,
    // which the pointer arithmetic below relies on. Bools are first reinterpreted as bytes 0 and
    // 1. The local pixels keeps the buffer alive while it is read without the GIL.
    Array8 pixels = Array8::ensure(isBool ? a.attr("view")("uint8") : py::object(a));
    const uint8_t *data = pixels.data();
    const size_t inRow = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // Only single-channel arrays below 8 bits have a limit under 256: bits=3 gives 8, so a value
    // of 8 is refused and 7 passes. The whole array is checked before the first row is written.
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
        // Nothing in this scope may touch Python objects or raise Python errors. Failures are
        // therefore collected in ok and raised after the scope has taken the GIL back.
        py::gil_scoped_release nogil;
        // Conversion happens in place, so the buffer must hold the larger of the 24-bit input and
        // the target form, and also a whole stored row for writeRow. The extra inRow bytes
        // guarantee that copying the input row fits in every case.
        const size_t bufferBytes =
            std::max<size_t>(Zo_GetRowBufferSize(width, 24, width, bits), static_cast<size_t>(image.rowBytes()));
        std::vector<uint8_t> row(bufferBytes + inRow);
        for (int32_t y = 0; y < height && ok; ++y) {
            const uint8_t *in = data + static_cast<size_t>(y) * inRow;
            if (channels == 1 && bits < 8) {
                // The buffer is reused for every row, so it is cleared first. This also leaves the
                // bits after the last pixel zero: a 1-bit row 10 pixels wide uses 10 bits of 2
                // bytes, and the other 6 stay 0.
                std::fill(row.begin(), row.end(), 0);
                for (int32_t x = 0; x < width; ++x) qxtool::storePackedIndex(row.data(), x, bits, in[x]);
            } else if (channels == 3 && bits != 24) {
                std::memcpy(row.data(), in, inRow);
                // R,G,B to 5-5-5 words, to 32-bit pixels (fourth byte 0) or to
                // the nearest palette entries.
                ok = Zo_ConvertRowFormat(row.data(), width, 24, bits, ZO_ORDER_RGB, image.desc()->ColorOrder,
                                         nullptr, entries.data()) == RC_SUCCESS;
            } else {
                // What is left already has the stored layout: one byte per pixel at 8 bits, RGB
                // into 24 bits, and RGBA into 32 bits with its fourth byte kept.
                std::memcpy(row.data(), in, inRow);
            }
            // A failed conversion skips the write, and either failure ends the loop through its
            // condition.
            ok = ok && image.writeRow(y, row.data(), static_cast<uint32_t>(image.rowBytes()));
        }
    }
    if (!ok) raiseBadParameter("Bitmap.from_array: the kernel refused a row");
    return bitmap;
}

// After toArray has resolved the depths up to 8 bits, Auto remains only for deeper bitmaps and
// means their colours: three channels for 16 and 24 bits, four for 32.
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
    // For example, a 16-bit bitmap with form None gives 3, a 32-bit one gives 4, or 3 when 'rgb'
    // is asked for, and indices or gray give 1.
    const int channels = form == Form::Rgb || (form == Form::Auto && bits < 32) ? 3 : form == Form::Auto ? 4 : 1;
    std::vector<py::ssize_t> shape = {h, w};
    if (channels > 1) shape.push_back(channels);

    // Stored rows are the array's rows: 8-bit indices (intensities when the
    // palette is the identity ramp), 24 and 32 bits stored red first.
    const bool viewable = (bits == 8 && (form == Form::Indices || (form == Form::Gray && b.image.grayKind() == 1 &&
                                                                    d.ColorCount == 256))) ||
                          (form == Form::Auto && (bits == 24 || bits == 32) && d.ColorOrder == ZO_ORDER_RGB);
    // copy=False is a wish, not a demand: a layout that cannot be viewed, or a row address that
    // comes back null, falls through to the copy below.
    if (!copy && viewable) {
        const uint8_t *top = nullptr;
        {
            // Without the GIL: an operation holding the bitmap may need it
            // for its progress callable.
            py::gil_scoped_release nogil;
            // Declared after the GIL release, so it is destroyed first: the mutex is free again
            // before this thread waits for the GIL. The reverse order could deadlock with an
            // operation that holds one and wants the other.
            std::lock_guard lock(b.busy);
            const uint32_t token = Zo_LockBitmap(&d);
            top = Zo_GetBitmapRowAddress(&d, b.image.storedRow(0));
            Zo_UnlockBitmap(&d, token);
            // Under the bitmap's lock, so a call giving it new storage
            // either ran before or keeps these rows alive.
            b.viewed = b.viewed || top != nullptr;
        }
        if (top != nullptr) {
            // The array starts at the top displayed row. In a bottom-up bitmap that row is last in
            // memory, so the stride is negative: with 3 rows of 8 bytes, top is at offset 16 and
            // the rows follow at 16, 8 and 0.
            const py::ssize_t line = d.RowDirection == ZO_ROWS_BOTTOM_UP ? -d.BytesPerLine : d.BytesPerLine;
            std::vector<py::ssize_t> strides = {line, channels};
            if (channels > 1) strides.push_back(1);
            // The Bitmap is the array's base: it lives while the array does.
            return py::array(py::dtype::of<uint8_t>(), shape, strides, top, self);
        }
    }

    const bool asBool = bits == 1 && form == Form::Indices;
    py::array out = asBool ? py::array(py::dtype::of<bool>(), shape) : py::array(py::dtype::of<uint8_t>(), shape);
    // The array is allocated and its pointer taken while the GIL is still held; the loop below
    // then writes through the raw pointer alone.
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
                // NumPy expects a bool element to be exactly 0 or 1, so the index is normalised
                // instead of copied.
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

}  // namespace

// Written like a Python tuple, including the trailing comma for one dimension: (5,) or (480, 640,
// 3).
std::string shapeText(const py::array &a) {
    std::string t = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) t += (i ? ", " : "") + std::to_string(a.shape(i));
    return t + (a.ndim() == 1 ? ",)" : ")");
}

// Palette entries (blue, green, red, 0) from an N x 3 array of R, G, B.
qxtool::PaletteEntries paletteFrom(const py::object &palette, uint32_t &count, int32_t bits) {
    // When the object cannot become an array, ensure clears the Python error and returns an empty
    // handle. The test for it must stay first in the condition, before the dimensions are read.
    py::array a = py::array::ensure(palette);
    if (!a || a.ndim() != 2 || a.shape(1) != 3 || a.shape(0) < 1 || a.shape(0) > (1 << bits)) {
        raiseBadParameter("palette: give an N x 3 array of red, green, blue with 1 to " +
                          std::to_string(1 << bits) + " rows for " + std::to_string(bits) +
                          " bits, not " + (a ? shapeText(a) : std::string("that")));
    }
    // No cast is attempted, so a plain nested list of ints is refused as well, because NumPy gives
    // it a wider integer type.
    if (!py::isinstance<py::array_t<uint8_t>>(a)) raiseBadParameter("palette: give uint8 values");
    Array8 rgb = Array8::ensure(a);
    qxtool::PaletteEntries entries{};
    count = static_cast<uint32_t>(rgb.shape(0));
    // Access through v has no bounds check per element; the shape test above, N x 3, is what keeps
    // the indices valid.
    auto v = rgb.unchecked<2>();
    for (uint32_t i = 0; i < count; ++i) {
        // Red and blue change places: the row 255, 128, 0 is stored as 0, 128, 255, with the
        // fourth byte left 0. Entries from count on stay zero.
        entries[i * 4 + 0] = v(i, 2);
        entries[i * 4 + 1] = v(i, 1);
        entries[i * 4 + 2] = v(i, 0);
    }
    return entries;
}

// toArray takes the Python object instead of a Bitmap reference, because a view needs that object
// as its base. The unique_ptr returned by fromArray passes ownership of the new bitmap to Python.
void bindArrays(py::class_<Bitmap> &cls) {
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
while an operation runs on the bitmap in another thread.)");
}

}  // namespace qxpy
