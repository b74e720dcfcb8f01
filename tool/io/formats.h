// Reading and writing image files: the format of an input is told by its
// first bytes, that of an output by its name's extension (or --format for
// standard output). Multi-page files come and go as a list of pages.
// O(file) per call; the per-format readers and writers hold the loops.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

struct ReadOptions {
    std::vector<int> pages;        // pages to read, from 1, in this order; empty: all
    int dpi = 300;                 // PDF pages that are not one image are rendered at this
    bool keepOrientation = false;  // leave EXIF and TIFF 5..8 orientations unapplied
};

// PNG compression on zlib's scale: 0 stored, 1 fastest .. 9 smallest. The
// default 5 gives files within about 3 % of zlib's level 6 with libpng's
// filters (1-bit pages about 2 % smaller) at 3 to 5 times its speed.
constexpr int kPngDefaultCompression = 5;
// Deflate: the whole image filtered, then compressed at once by libdeflate
// (the default; images above 64 MiB go row by row through libpng). Libpng:
// row by row through libpng and zlib, as earlier versions wrote every PNG.
enum class PngEncoder { Deflate, Libpng };
struct PngOptions {
    int compression = kPngDefaultCompression;
    PngEncoder encoder = PngEncoder::Deflate;
};
// The PNG options of this run (--compression), which every WriteOptions
// starts from; set while the command line is read, before work starts.
void setRunPngOptions(const PngOptions &options);
PngOptions runPngOptions();
// 0 to 9, fast (1), default or best (9); a usage error naming --compression otherwise.
Outcome parsePngCompression(const std::string &text, int &level);

struct WriteOptions {
    int jpegQuality = 90;
    PngOptions png = runPngOptions();
    // For standard output ("-"), which has no extension: the format to write.
    OutputFormat format;
    // Lines saying what a writer decided (colour made gray for .pgm); null: dropped.
    std::vector<std::string> *notes = nullptr;
};

// "-" names standard input as an input and standard output as an output.
inline bool isStandardStream(const std::string &path) { return path == "-"; }

// Unknown for an extension the tool cannot write.
OutputFormat outputFormatOf(const std::string &path);
// The format an output gets: from the extension, or for "-" from
// formatText (png, tif, jpg, pnm, pbm, pgm, ppm, pdf), which it then needs.
Outcome resolveOutputFormat(const std::string &path, const std::string &formatText, OutputFormat &format);
// Checked before any work: a usage error naming the file otherwise ("-" passes).
Outcome checkOutputName(const std::string &path);
// Whether an output name holds a page number pattern (%d, %03d, ...).
bool hasPageNumber(const std::string &path);
// The name of page `page` for a pattern output (printf-style).
std::string pageFileName(const std::string &pattern, int page);
// "1,3-5" to {1, 3, 4, 5}; a usage error naming --pages otherwise.
Outcome parsePageList(const std::string &text, std::vector<int> &pages);

// Every selected page of the file at `path` ("-": standard input), upright
// unless options.keepOrientation. On failure `pages` is empty.
Outcome readPages(const std::string &path, std::vector<Image> &pages, const ReadOptions &options);
// The pages into one file (TIFF and PDF hold several; the other formats one,
// or one file per page when the name holds %d), all written or none.
Outcome writePages(const std::vector<const Image *> &pages, const std::string &path, const WriteOptions &options);
// How many pages the file holds (TIFF directories, PDF pages, else 1).
Outcome countPages(const std::string &path, int &count);

// The first page (with meta.pages telling how many there are), upright.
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
Outcome readJpeg(const std::string &path, FILE *file, Image &image);
Outcome readPnm(const std::string &path, FILE *file, Image &image);
// The selected pages (from 1; empty: all) of the TIFF open at fd, a regular file.
Outcome readTiffPages(const std::string &path, int fd, const std::vector<int> &selected,
                      std::vector<Image> &pages);
Outcome countTiffPages(const std::string &path, int fd, int &count);

Outcome writePng(const Image &image, const std::string &path, FILE *file, const PngOptions &options = {});
Outcome writeTiff(const Image &image, const std::string &path, int fd, const std::string &tempPath);
Outcome writeTiffPages(const std::vector<const Image *> &pages, const std::string &path, int fd,
                       const std::string &tempPath);
Outcome writeJpeg(const Image &image, const std::string &path, FILE *file, int quality);
Outcome writePnm(const Image &image, const std::string &path, FILE *file, PnmKind kind,
                 std::vector<std::string> *notes = nullptr);

// Checks a size read from a file header against what a bitmap can hold.
Outcome checkImageSize(const std::string &path, uint64_t width, uint64_t height);
// A kernel status from creating the bitmap, as a message.
Outcome makeFailure(const std::string &path, int rc);

}  // namespace qxtool
