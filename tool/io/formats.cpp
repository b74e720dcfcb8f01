// Format choice and the common frame of reading and writing: open (streams
// into memory), sniff, hand over, turn upright; and writing through a safe
// output, one file per page for %d names, or into memory for standard
// output. O(1) here beyond the per-format work.
#include "io/formats.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "io/input_file.h"
#include "io/orientation.h"
#include "io/pdf.h"

namespace qxtool {
namespace {

// Picks formats and moves images between files and memory. Reading opens the input, dispatches on
// the format found in it, and turns pages upright unless the caller keeps their orientation.
// Writing goes by the extension, or by the given format for standard output, and passes through
// writeInto, which serves files and the in-memory copy alike. Named files are written to a
// SafeOutput first and take effect on commit, so several files can be prepared before the first is
// committed. Extensions are compared in lower case, and a dot in a directory name does not count.
std::string lowerExtension(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// One image from a single-image format.
Outcome readSingle(const InputFile &in, Image &image) {
    // The stream gets its own descriptor, since fclose closes the one it holds while the input's
    // must stay open.
    const int own = dup(in.fd());
    FILE *file = own >= 0 ? fdopen(own, "rb") : nullptr;
    if (file == nullptr) {
        if (own >= 0) close(own);
        return Outcome::failed(about(in.name(), std::strerror(errno)));
    }
    std::unique_ptr<FILE, int (*)(FILE *)> closer(file, std::fclose);
    // A duplicated descriptor shares its file offset with the original, so reading has to be put
    // back to the start explicitly.
    if (std::fseek(file, 0, SEEK_SET) != 0) return Outcome::failed(about(in.name(), std::strerror(errno)));
    switch (in.format()) {
    case FileFormat::Png: return readPng(in.name(), file, image);
    case FileFormat::Jpeg: return readJpeg(in.name(), file, image);
    // TIFF, PDF and unknown input were handled by readOpened, which leaves PNM here.
    default: return readPnm(in.name(), file, image);
    }
}

Outcome readOpened(const InputFile &in, std::vector<Image> &pages, const ReadOptions &options) {
    switch (in.format()) {
    case FileFormat::Tiff: return readTiffPages(in.name(), in.fd(), options.pages, pages);
    case FileFormat::Pdf: return readPdfPages(in.path(), options.pages, options.dpi, pages);
    case FileFormat::Unknown:
        return Outcome::failed(about(in.name(), in.empty() ? "the file is empty"
                                                           : "not a PNG, TIFF, JPEG, PNM or PDF file"));
    default: break;
    }
    // A single-image file has only page 1. An empty list passes as well, and a repeated 1 still
    // yields one image.
    for (int p : options.pages) {
        if (p != 1) return Outcome::failed(about(in.name(), "has no page " + std::to_string(p) + " (it has 1)"));
    }
    pages.resize(1);
    Outcome r = readSingle(in, pages[0]);
    if (r.ok()) pages[0].meta.readBits = pages[0].bits();
    return r;
}

// Writes one image, or a TIFF or PDF of all pages, into the open fd.
Outcome writeInto(const std::vector<const Image *> &pages, const std::string &path, const OutputFormat &out,
                  const WriteOptions &options, int fd, const std::string &tempPath) {
    if (out.format == FileFormat::Tiff) return writeTiffPages(pages, path, fd, tempPath);
    if (out.format == FileFormat::Pdf) {
        // Photos that came as JPEG stay JPEG inside the PDF; everything else is lossless.
        PdfWriteOptions pdf;
        pdf.quality = options.jpegQuality;
        // The choice covers the whole document: one page from another format, or one 1-bit page,
        // turns JPEG off for all pages.
        pdf.jpeg = std::all_of(pages.begin(), pages.end(),
                               [](const Image *p) { return p->meta.format == FileFormat::Jpeg && p->bits() > 1; });
        return writePdf(pages, path, fd, pdf);
    }
    // Only the first page is written from here on; writePages refuses several pages for these
    // formats before it gets this far.
    const Image &image = *pages.front();
    // fclose below must not close the descriptor that the caller still needs for its commit or for
    // reading back.
    const int own = dup(fd);
    FILE *file = own >= 0 ? fdopen(own, "wb") : nullptr;
    if (file == nullptr) {
        if (own >= 0) close(own);
        return Outcome::failed(about(path, std::strerror(errno)));
    }
    Outcome r;
    switch (out.format) {
    case FileFormat::Png: r = writePng(image, path, file, options.png); break;
    case FileFormat::Jpeg: r = writeJpeg(image, path, file, options.jpegQuality); break;
    default: r = writePnm(image, path, file, out.pnm, options.notes); break;
    }
    // Buffered data may fail to reach the file only at this point, so the writer's own success is
    // not enough. errno is saved before fclose can change it.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int e = errno;
    const bool closed = std::fclose(file) == 0;
    // An error already reported by the format's writer is kept, as it says more than a failed
    // flush.
    if (r.ok() && (!flushed || !closed)) {
        r = Outcome::failed(about(path, std::string("cannot write: ") + std::strerror(e)));
    }
    return r;
}

bool holdsPages(FileFormat f) { return f == FileFormat::Tiff || f == FileFormat::Pdf; }

// Everything is made in memory and copied out only when it all succeeded.
Outcome writeStandardOutput(const std::vector<const Image *> &pages, const OutputFormat &out,
                            const WriteOptions &options) {
    const std::string name = "standard output";
    const int mem = memfd_create("qximg-output", MFD_CLOEXEC);
    if (mem < 0) return Outcome::failed(about(name, std::strerror(errno)));
    // The descriptor is closed on each return below, including the error paths.
    std::unique_ptr<int, void (*)(int *)> closer(new int(mem), [](int *p) {
        close(*p);
        delete p;
    });
    Outcome r = writeInto(pages, name, out, options, mem, name);
    if (!r.ok()) return r;
    // Writing left the offset at the end, where the first read would return nothing.
    if (lseek(mem, 0, SEEK_SET) != 0) return Outcome::failed(about(name, std::strerror(errno)));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(mem, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome::failed(about(name, std::strerror(errno)));
        if (n == 0) break;
        // A pipe may take less than was offered: if 4096 of 65536 bytes go out, the next round
        // continues at byte 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(1, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return Outcome::failed(about(name, std::string("cannot write: ") + std::strerror(errno)));
            done += w;
        }
    }
    return Outcome::success();
}

}  // namespace

// An unlisted or absent extension gives the default format, which callers test as Unknown. The
// three specific PNM extensions also fix the kind of file, while pnm leaves it open.
OutputFormat outputFormatOf(const std::string &path) {
    const std::string ext = lowerExtension(path);
    if (ext == "png") return {FileFormat::Png, PnmKind::Any};
    if (ext == "tif" || ext == "tiff") return {FileFormat::Tiff, PnmKind::Any};
    if (ext == "jpg" || ext == "jpeg") return {FileFormat::Jpeg, PnmKind::Any};
    if (ext == "pnm") return {FileFormat::Pnm, PnmKind::Any};
    if (ext == "pbm") return {FileFormat::Pnm, PnmKind::Bitmap};
    if (ext == "pgm") return {FileFormat::Pnm, PnmKind::Graymap};
    if (ext == "ppm") return {FileFormat::Pnm, PnmKind::Pixmap};
    if (ext == "pdf") return {FileFormat::Pdf, PnmKind::Any};
    return {};
}

Outcome resolveOutputFormat(const std::string &path, const std::string &formatText, OutputFormat &format) {
    if (isStandardStream(path)) {
        if (formatText.empty()) {
            return Outcome::usage("-: standard output needs --format png, tif, jpg, pnm, pbm, pgm, ppm or pdf");
        }
        // A made-up file name lets --format share the extension table, so "tiff" and "PNG" work
        // there too.
        format = outputFormatOf("x." + formatText);
        if (format.format == FileFormat::Unknown) {
            return Outcome::usage(about("--format " + formatText, "give png, tif, jpg, pnm, pbm, pgm, ppm or pdf"));
        }
        return Outcome::success();
    }
    // For a named file the extension alone decides and formatText is not consulted.
    format = outputFormatOf(path);
    return checkOutputName(path);
}

Outcome checkOutputName(const std::string &path) {
    if (isStandardStream(path)) return Outcome::success();
    if (outputFormatOf(path).format == FileFormat::Unknown) {
        return Outcome::usage(about(
            path, "unknown output format; name it .png, .tif, .jpg, .pnm, .pbm, .pgm, .ppm or .pdf"));
    }
    return Outcome::success();
}

// This decides whether a name may be used as a printf format with one int. It accepts %d, %3d and
// %03d, skips %% as a literal percent sign, and answers false for any other conversion or for more
// than one number.
bool hasPageNumber(const std::string &path) {
    int conversions = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') continue;
        if (i + 1 < path.size() && path[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (j < path.size() && path[j] == '0') ++j;
        const size_t digits = j;
        while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j]))) ++j;
        // Limiting the width to two digits bounds the padding; "%100d" is refused.
        if (j - digits > 2 || j >= path.size() || path[j] != 'd') return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

// The pattern must have passed hasPageNumber, because it is used as a format string:
// "page-%03d.png" with page 7 gives "page-007.png". A result that does not fit the buffer returns
// the pattern unchanged.
std::string pageFileName(const std::string &pattern, int page) {
    char name[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(name, sizeof name, pattern.c_str(), page);
#pragma GCC diagnostic pop
    return n > 0 && static_cast<size_t>(n) < sizeof name ? std::string(name) : pattern;
}

// Order and duplicates are kept: "1,3-5" gives 1, 3, 4, 5 and "2,2" gives 2 twice. After an error
// the list may hold the items before the bad one.
Outcome parsePageList(const std::string &text, std::vector<int> &pages) {
    pages.clear();
    const Outcome bad = Outcome::usage(about("--pages " + text, "give page numbers from 1 and ranges, as in 1,3-5"));
    size_t at = 0;
    // The test includes the end of the text so that an empty text or a trailing comma produces an
    // empty item, which is refused. After the last item, at becomes size + 1 and the loop ends.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t dash = item.find('-');
        auto number = [](const std::string &s, long &v) {
            // Six digits at most keep std::stol from overflowing.
            if (s.empty() || s.size() > 6) return false;
            for (char c : s) if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            v = std::stol(s);
            return v >= 1;
        };
        long first = 0, last = 0;
        if (!number(dash == std::string::npos ? item : item.substr(0, dash), first)) return bad;
        last = first;
        if (dash != std::string::npos && (!number(item.substr(dash + 1), last) || last < first)) return bad;
        // The total is checked before the range is expanded, so "1-999999" is refused without
        // filling the list.
        if (pages.size() + static_cast<size_t>(last - first + 1) > 100000) return bad;
        for (long p = first; p <= last; ++p) pages.push_back(static_cast<int>(p));
        at = comma + 1;
    }
    return Outcome::success();
}

Outcome checkImageSize(const std::string &path, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return Outcome::failed(about(path, "the image has no pixels"));
    // The side limits are tested first: two sides below 2^31 give a product below 2^62, which
    // cannot wrap in 64 bits.
    if (width > INT32_MAX || height > INT32_MAX || width * height > kMaxPixels) {
        return Outcome::failed(about(path, "the image is too large (" + std::to_string(width) +
                                               " x " + std::to_string(height) + " pixels)"));
    }
    return Outcome::success();
}

Outcome makeFailure(const std::string &path, int rc) {
    if (rc == RC_NO_MEMORY) return Outcome::failed(about(path, "not enough memory for the image"));
    return Outcome::failed(about(path, "the image cannot be held as a bitmap (status " +
                                           std::to_string(rc) + ")"));
}

Outcome readPages(const std::string &path, std::vector<Image> &pages, const ReadOptions &options) {
    pages.clear();
    InputFile in;
    Outcome r = in.open(path);
    if (r.ok()) r = readOpened(in, pages, options);
    // The loop stops at the first page that cannot be turned. The page number is added to the name
    // only when there are several pages.
    for (size_t i = 0; r.ok() && i < pages.size(); ++i) {
        if (!options.keepOrientation && pages[i].meta.pendingOrientation != 0) {
            r = applyOrientation(pages[i], pages.size() > 1 ? in.name() + " page " + std::to_string(pages[i].meta.page)
                                                            : in.name());
        }
    }
    // A failure returns no pages at all, even if some were read.
    if (!r.ok()) pages.clear();
    return r;
}

Outcome countPages(const std::string &path, int &count) {
    count = 0;
    InputFile in;
    Outcome r = in.open(path);
    if (!r.ok()) return r;
    if (in.format() == FileFormat::Pdf) return countPdfPages(in.path(), count);
    if (in.format() != FileFormat::Tiff) {
        // Formats other than TIFF and PDF count as one page without being decoded.
        count = 1;
        return Outcome::success();
    }
    return countTiffPages(in.name(), in.fd(), count);
}

Outcome readImage(const std::string &path, Image &image) {
    std::vector<Image> pages;
    ReadOptions options;
    options.pages = {1};
    Outcome r = readPages(path, pages, options);
    // The caller's image is emptied even when reading failed, so an old picture cannot be taken
    // for the new one.
    image.reset();
    if (r.ok()) image = std::move(pages.front());
    return r;
}

Outcome writeImage(const Image &image, const std::string &path, const WriteOptions &options) {
    return writePages({&image}, path, options);
}

// On success the output is left open and uncommitted: the caller has to commit it, which lets
// runSeparate and writePages finish a whole set first. A failed write is discarded here.
Outcome writeImageTo(const Image &image, const std::string &path, const WriteOptions &options,
                     SafeOutput &output) {
    const OutputFormat out = outputFormatOf(path);
    if (out.format == FileFormat::Unknown) return checkOutputName(path);
    Outcome r = output.open(path);
    if (!r.ok()) return r;
    r = writeInto({&image}, path, out, options, output.fd(), output.tempPath());
    if (!r.ok()) output.discard();
    return r;
}

Outcome writePages(const std::vector<const Image *> &pages, const std::string &path, const WriteOptions &options) {
    if (pages.empty()) return Outcome::failed(about(path, "there are no pages to write"));
    // options.format matters only for standard output; for a named file the extension replaces it.
    OutputFormat out = options.format;
    if (!isStandardStream(path)) {
        out = outputFormatOf(path);
        Outcome r = checkOutputName(path);
        if (!r.ok()) return r;
    } else if (out.format == FileFormat::Unknown) {
        return Outcome::usage("-: standard output needs --format png, tif, jpg, pnm, pbm, pgm, ppm or pdf");
    }
    // TIFF and PDF hold all pages in one file, so a %d in their names is not expanded.
    const bool perPage = !holdsPages(out.format) && hasPageNumber(path) && !isStandardStream(path);
    if (!holdsPages(out.format) && !perPage && pages.size() > 1) {
        return Outcome::failed(about(path, std::string(formatName(out.format)) + " holds one page and there are " +
                                               std::to_string(pages.size()) +
                                               "; choose one with --pages N, put %d in the name for one file per "
                                               "page (page-%03d.png), or write a TIFF or PDF"));
    }
    if (isStandardStream(path)) return writeStandardOutput(pages, out, options);
    if (perPage) {
        std::vector<SafeOutput> outputs(pages.size());
        std::set<std::string> names;
        for (size_t i = 0; i < pages.size(); ++i) {
            // The number is the page's own, not its position: pages 3 to 5 of an input become 003,
            // 004 and 005 with %03d.
            const std::string name = pageFileName(path, pages[i]->meta.page);
            // A page chosen twice would produce the same name twice, and the second file would
            // replace the first.
            if (!names.insert(name).second) {
                return Outcome::failed(about(path, "two pages would both be written to " + name));
            }
            Outcome r = writeImageTo(*pages[i], name, options, outputs[i]);
            if (!r.ok()) return r;
        }
        // Commits start only after the last page was written, so a write error on any page returns
        // with none of them committed.
        for (SafeOutput &o : outputs) {
            Outcome r = o.commit();
            if (!r.ok()) return r;
        }
        return Outcome::success();
    }
    SafeOutput output;
    Outcome r = output.open(path);
    if (!r.ok()) return r;
    r = writeInto(pages, path, out, options, output.fd(), output.tempPath());
    if (!r.ok()) return r;  // the temporary goes with `output`
    return output.commit();
}

}  // namespace qxtool
