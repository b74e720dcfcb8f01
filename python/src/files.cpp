// Image files as the tool reads and writes them: read, read_pages and
// Bitmap.write over the tool's codecs, with the GIL released. O(file) per
// call; the codecs hold the loops.
#include "files.h"

#include "errors.h"
#include "io/formats.h"

namespace qxpy {
namespace {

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

void bindFiles(py::module_ &m, py::class_<Bitmap> &cls) {
    cls.def("write", [](Bitmap &b, const py::object &where, int quality) {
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
a name without a known extension).)");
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
