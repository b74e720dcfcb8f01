// Image files as the tool reads and writes them: read, read_pages,
// write_pages and Bitmap.write over the tool's codecs, with the GIL
// released. O(file) per call; the codecs hold the loops.
#include "files.h"

#include <algorithm>
#include <climits>

#include "errors.h"
#include "io/formats.h"
#include "threads.h"

namespace qxpy {
namespace {

// A path given as str, bytes or os.PathLike.
std::string pathText(const py::object &path) {
    // os.fsdecode leaves a str as it is, decodes bytes with the file system encoding and asks a
    // PathLike for its path; other types raise TypeError. It runs Python code, so the callers
    // fetch the path before they release the GIL.
    py::object text = py::module_::import("os").attr("fsdecode")(path);
    return text.cast<std::string>();
}

// The tool's note on multi-page files, as a UserWarning.
void warnFirstPageOnly(const std::string &path, const qxtool::Image &image) {
    if (image.meta.pages <= 1) return;
    const std::string note = path + ": only the first of its " + std::to_string(image.meta.pages) + " pages is read";
    // A non-zero return means the user's filters turn the warning into an error, which is then
    // already set and has to be thrown on.
    if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0) throw py::error_already_set();
}

// readPages without the GIL.
qxtool::Outcome readAll(const std::string &path, std::vector<qxtool::Image> &pages, const qxtool::ReadOptions &options) {
    // path, pages and options are plain C++ objects, so nothing here needs Python; the GIL is back
    // when the caller looks at the Outcome.
    py::gil_scoped_release nogil;
    CallThreads threads;  // turns and conversions on reading use the package's count
    return qxtool::readPages(path, pages, options);
}

}  // namespace

void bindFiles(py::module_ &m, py::class_<Bitmap> &cls) {
    cls.def("write", [](Bitmap &b, const py::object &where, int quality) {
                const std::string path = pathText(where);
                if (quality < 1 || quality > 100) raiseBadParameter("write: quality is 1 to 100, not " + std::to_string(quality));
                qxtool::WriteOptions options;
                options.jpegQuality = quality;
                // Lives outside the block so that a failure is raised after the GIL is held again,
                // as raising needs it.
                qxtool::Outcome r;
                {
                    py::gil_scoped_release nogil;
                    // Taken after the GIL is released: waiting for the lock with the GIL held
                    // could block the very thread that has the lock.
                    std::lock_guard lock(b.busy);
                    CallThreads threads;
                    r = qxtool::writeImage(b.image, path, options);
                }
                // Usage errors, such as a name without a known extension, are sorted out before
                // the general test, which would turn them into a FileError.
                if (r.exit == qxtool::Exit::Usage) raiseBadParameter(r.message);
                if (!r.ok()) raiseFileError(r.message);
            }, py::arg("path"), py::arg("quality") = 90,
            R"(Writes the bitmap as the qximg tool does: the format from the name's
extension (.png, .tif/.tiff, .jpg/.jpeg, .pnm/.pbm/.pgm/.ppm, .pdf), depth,
palette and resolution kept where the format can hold them. The bytes go to
a temporary file beside `path`, renamed into place only when complete.
quality: JPEG quality, 1 to 100. Raises FileError (or BadParameterError for
a name without a known extension).)");
    m.def("read", [](const py::object &where, const py::object &page) {
            const std::string path = pathText(where);
            if (page.is_none()) {
                qxtool::Image image;
                qxtool::Outcome r;
                {
                    py::gil_scoped_release nogil;
                    CallThreads threads;
                    r = qxtool::readImage(path, image);
                }
                if (!r.ok()) raiseFileError(r.message);
                // Still before the image is wrapped: when warnings are errors this throws, and
                // read returns no Bitmap.
                warnFirstPageOnly(path, image);
                return wrapImage(std::move(image));
            }
            // True is an int to Python and would read page 1 without the bool test.
            if (!py::isinstance<py::int_>(page) || py::isinstance<py::bool_>(page)) {
                throw py::type_error("read: page is a whole number from 1");
            }
            const long long n = page.cast<long long>();
            // The upper bound keeps the narrowing to int below exact.
            if (n < 1 || n > INT32_MAX) raiseBadParameter("read: page " + std::to_string(n) + " is not a page; pages count from 1");
            qxtool::ReadOptions options;
            // One page is asked for, so after success pages.front() is the result.
            options.pages = {static_cast<int>(n)};
            std::vector<qxtool::Image> pages;
            const qxtool::Outcome r = readAll(path, pages, options);
            if (!r.ok()) raiseFileError(r.message);
            return wrapImage(std::move(pages.front()));
        }, py::arg("path"), py::arg("page") = py::none(),
        R"(Reads an image file as the qximg tool does: PNG, TIFF, JPEG, PNM or PDF,
told by the first bytes. Depth, palette and resolution are
kept; orientations are turned upright. Without `page`, the first page, with
a UserWarning when the file holds more; page=N (from 1) reads that page.
Raises FileError with the file and the reason.)");
    m.def("read_pages", [](const py::object &where) {
            const std::string path = pathText(where);
            std::vector<qxtool::Image> images;
            const qxtool::Outcome r = readAll(path, images, qxtool::ReadOptions{});
            if (!r.ok()) raiseFileError(r.message);
            py::list pages;
            // Moved, not copied, into its Bitmap; the vector's images are not used afterwards.
            for (qxtool::Image &image : images) pages.append(wrapImage(std::move(image)));
            return pages;
        }, py::arg("path"),
        R"(Every page of an image file as a list of Bitmaps, in order: all the
pages of a multi-page TIFF or PDF (reduced-resolution copies skipped), the
one page of the other formats. Raises FileError.)");
    m.def("write_pages", [](const std::vector<Bitmap *> &pages, const py::object &where, int quality) {
            const std::string path = pathText(where);
            if (quality < 1 || quality > 100) raiseBadParameter("write_pages: quality is 1 to 100, not " + std::to_string(quality));
            if (pages.empty()) raiseBadParameter("write_pages: no pages given");
            std::vector<const qxtool::Image *> images;
            for (Bitmap *b : pages) {
                // A None in the list reaches C++ as a null pointer, so it has to be refused before
                // b->image is touched.
                if (b == nullptr) throw py::type_error("write_pages: pages are Bitmaps");
                images.push_back(&b->image);
            }
            // Settles that the name is usable before outputFormatOf is asked for its format, and
            // before any page is locked.
            const qxtool::Outcome checked = qxtool::checkOutputName(path);
            if (!checked.ok()) raiseBadParameter(checked.message);
            const qxtool::FileFormat format = qxtool::outputFormatOf(path).format;
            // Three pages to out.tif or page-%03d.png pass, three to out.png are refused; a single
            // page passes for any of the formats.
            if (pages.size() > 1 && format != qxtool::FileFormat::Tiff && format != qxtool::FileFormat::Pdf &&
                !qxtool::hasPageNumber(path)) {
                raiseBadParameter("write_pages: " + path + ": " + qxtool::formatName(format) + " holds one page and " +
                                  std::to_string(pages.size()) + " are given; put %d in the name for one file per "
                                  "page (page-%03d.png), or write a TIFF or PDF");
            }
            qxtool::WriteOptions options;
            options.jpegQuality = quality;
            qxtool::Outcome r;
            {
                py::gil_scoped_release nogil;
                // Every page's lock, in one order, so concurrent writers cannot deadlock.
                std::vector<Bitmap *> order(pages.begin(), pages.end());
                // By address, so writers given [A, B] and [B, A] both lock in the same order and
                // neither holds one while waiting for the other.
                std::sort(order.begin(), order.end());
                // unique removes only neighbours, hence the sort before it. A Bitmap given twice
                // is thus locked once, while images still lists it twice, in the order given.
                order.erase(std::unique(order.begin(), order.end()), order.end());
                // Held together until the block ends, so a page written last is still locked while
                // the first is being written; destroyed before nogil, so they are free before the
                // GIL is waited for.
                std::vector<std::unique_lock<std::recursive_mutex>> locks;
                for (Bitmap *b : order) locks.emplace_back(b->busy);
                CallThreads threads;
                r = qxtool::writePages(images, path, options);
            }
            if (r.exit == qxtool::Exit::Usage) raiseBadParameter(r.message);
            if (!r.ok()) raiseFileError(r.message);
        }, py::arg("pages"), py::arg("path"), py::arg("quality") = 90,
        R"(Writes the pages into one file as the qximg tool does: a multi-page TIFF
or PDF (each page with its own depth, compression and resolution), or one
file per page when the name holds a page number pattern (page-%03d.png).
PNG, JPEG and PNM hold one page: more are refused (BadParameterError). All
pages appear, complete, or none (temporary files renamed into place).
quality: JPEG quality, 1 to 100. Raises FileError.)");
}

}  // namespace qxpy
