// Reading and writing image files: the format of an input is told by its
// first bytes, that of an output by its name's extension. O(file) per call;
// the per-format readers and writers hold the loops.
#pragma once

#include <cstdio>
#include <string>

#include "cli/outcome.h"
#include "io/image.h"
#include "io/safe_output.h"

namespace qxtool {

// What the output's extension asks for.
enum class PnmKind { Any, Bitmap, Graymap, Pixmap };  // .pnm .pbm .pgm .ppm

struct OutputFormat {
    FileFormat format = FileFormat::Unknown;
    PnmKind pnm = PnmKind::Any;
};

struct WriteOptions {
    int jpegQuality = 90;
};

// Unknown for an extension the tool cannot write.
OutputFormat outputFormatOf(const std::string &path);
// Checked before any work: a usage error naming the file otherwise.
Outcome checkOutputName(const std::string &path);

Outcome readImage(const std::string &path, Image &image);
// Writes through a safe output and renames into place.
Outcome writeImage(const Image &image, const std::string &path, const WriteOptions &options);
// Writes into `output`'s temporary and leaves the commit to the caller (for
// several files that should appear together or not at all).
Outcome writeImageTo(const Image &image, const std::string &path, const WriteOptions &options,
                     SafeOutput &output);

// Per format. Readers get the open file positioned at its start; writers
// get the temporary file (the FILE is theirs to flush, not to close).
Outcome readPng(const std::string &path, FILE *file, Image &image);
Outcome readTiff(const std::string &path, Image &image);
Outcome readJpeg(const std::string &path, FILE *file, Image &image);
Outcome readPnm(const std::string &path, FILE *file, Image &image);

Outcome writePng(const Image &image, const std::string &path, FILE *file);
Outcome writeTiff(const Image &image, const std::string &path, int fd,
                  const std::string &tempPath);
Outcome writeJpeg(const Image &image, const std::string &path, FILE *file, int quality);
Outcome writePnm(const Image &image, const std::string &path, FILE *file, PnmKind kind);

// Checks a size read from a file header against what a bitmap can hold.
Outcome checkImageSize(const std::string &path, uint64_t width, uint64_t height);
// A kernel status from creating the bitmap, as a message.
Outcome makeFailure(const std::string &path, int rc);

}  // namespace qxtool
