// Format choice and the common frame of reading and writing: open, sniff,
// hand over, and write through a safe output. O(1) here beyond the
// per-format work.
#include "io/formats.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>


namespace qxtool {
namespace {

std::string lowerExtension(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

FileFormat sniff(const unsigned char *b, size_t n) {
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return FileFormat::Png;
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0))
        return FileFormat::Tiff;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return FileFormat::Jpeg;
    if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return FileFormat::Pnm;
    return FileFormat::Unknown;
}

}  // namespace

OutputFormat outputFormatOf(const std::string &path) {
    const std::string ext = lowerExtension(path);
    if (ext == "png") return {FileFormat::Png, PnmKind::Any};
    if (ext == "tif" || ext == "tiff") return {FileFormat::Tiff, PnmKind::Any};
    if (ext == "jpg" || ext == "jpeg") return {FileFormat::Jpeg, PnmKind::Any};
    if (ext == "pnm") return {FileFormat::Pnm, PnmKind::Any};
    if (ext == "pbm") return {FileFormat::Pnm, PnmKind::Bitmap};
    if (ext == "pgm") return {FileFormat::Pnm, PnmKind::Graymap};
    if (ext == "ppm") return {FileFormat::Pnm, PnmKind::Pixmap};
    return {};
}

Outcome checkOutputName(const std::string &path) {
    if (outputFormatOf(path).format == FileFormat::Unknown) {
        return Outcome::usage(about(
            path, "unknown output format; name it .png, .tif, .jpg, .pnm, .pbm, .pgm or .ppm"));
    }
    return Outcome::success();
}

Outcome checkImageSize(const std::string &path, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return Outcome::failed(about(path, "the image has no pixels"));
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

Outcome readImage(const std::string &path, Image &image) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Outcome::failed(about(path, std::strerror(errno)));
    unsigned char head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    Outcome r;
    switch (sniff(head, n)) {
    case FileFormat::Png: r = readPng(path, file, image); break;
    case FileFormat::Jpeg: r = readJpeg(path, file, image); break;
    case FileFormat::Pnm: r = readPnm(path, file, image); break;
    case FileFormat::Tiff:
        std::fclose(file);
        file = nullptr;
        r = readTiff(path, image);
        break;
    case FileFormat::Unknown:
        r = Outcome::failed(about(path, n == 0 ? "the file is empty"
                                               : "not a PNG, TIFF, JPEG or PNM file"));
        break;
    }
    if (file != nullptr) std::fclose(file);
    if (!r.ok()) image.reset();
    return r;
}

Outcome writeImage(const Image &image, const std::string &path, const WriteOptions &options) {
    SafeOutput output;
    Outcome r = writeImageTo(image, path, options, output);
    if (!r.ok()) return r;  // the temporary goes with `output`
    return output.commit();
}

Outcome writeImageTo(const Image &image, const std::string &path, const WriteOptions &options,
                     SafeOutput &output) {
    const OutputFormat out = outputFormatOf(path);
    if (out.format == FileFormat::Unknown) return checkOutputName(path);
    Outcome r = output.open(path);
    if (!r.ok()) return r;
    if (out.format == FileFormat::Tiff) {
        r = writeTiff(image, path, output.fd(), output.tempPath());
    } else {
        const int fd = dup(output.fd());
        FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (file == nullptr) {
            if (fd >= 0) close(fd);
            return Outcome::failed(about(path, std::strerror(errno)));
        }
        switch (out.format) {
        case FileFormat::Png: r = writePng(image, path, file); break;
        case FileFormat::Jpeg: r = writeJpeg(image, path, file, options.jpegQuality); break;
        default: r = writePnm(image, path, file, out.pnm); break;
        }
        const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
        const int e = errno;
        const bool closed = std::fclose(file) == 0;
        if (r.ok() && (!flushed || !closed)) {
            r = Outcome::failed(about(path, std::string("cannot write: ") + std::strerror(e)));
        }
    }
    if (!r.ok()) output.discard();
    return r;
}

}  // namespace qxtool
