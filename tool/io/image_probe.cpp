// Header probes per format, every library's messages silenced (the reader
// reports problems later). O(header); no pixel data is read.
#include "io/image_probe.h"

#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace qxtool {
namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// ---- PNG: the chunks up to the first IDAT.
extern "C" void pngProbeError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void pngProbeWarning(png_structp, png_const_charp) {}

// A libpng error lands back at the setjmp and returns false. Both structs belong to probePng,
// which frees them on either outcome, and nothing here has a destructor that the jump would skip.
bool pngHeader(png_structp png, png_infop info, FILE *f, ImageShape *s) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    s->width = w;
    s->height = h;
    switch (type) {
    case PNG_COLOR_TYPE_PALETTE: s->bits = depth; break;
    case PNG_COLOR_TYPE_GRAY: s->bits = depth > 8 ? 8 : depth; break;
    case PNG_COLOR_TYPE_RGB: s->bits = 24; break;
    default: s->bits = 32; break;  // gray + alpha, RGBA
    }
    // Interlaced passes are spread over the whole picture, so all rows are held at once. 1000 x
    // 500 pixels of 16-bit RGB take 6000 bytes a row, 3,000,000 in all.
    if (interlace != PNG_INTERLACE_NONE) s->readerBytes = uint64_t{png_get_rowbytes(png, info)} * h;
    return true;
}

bool probePng(FILE *f, ImageShape &s) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngProbeError, pngProbeWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok = info != nullptr && pngHeader(png, info, f, &s);
    // Also reached when a create call failed: libpng accepts a null png pointer here, and info is
    // passed only if it exists.
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return ok;
}

// ---- TIFF: the first directory.
extern "C" int tiffProbeMessage(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// libtiff opens the file itself by path. The fields are copied out first, then the handle is
// closed once, before the size check can return.
bool probeTiff(const std::string &path, ImageShape &s) {
    struct OptionsFree {
        void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
    };
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffProbeMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffProbeMessage, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);
    TIFF *t = TIFFOpenExt(path.c_str(), "r", options.get());
    if (t == nullptr) return false;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t extraCount = 0, *extra = nullptr;
    const bool sized = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) {
        // Without the photometric tag, three or more samples are taken as RGB, fewer as gray with
        // 0 as black.
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    const bool tiled = TIFFIsTiled(t) != 0;
    // `extra` points into the directory, which goes with the handle.
    const bool alpha = extraCount > 0 && extra != nullptr &&
                       (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    TIFFClose(t);
    if (!sized) return false;
    s.width = w;
    s.height = h;
    const bool plain = !tiled && sampleFormat == SAMPLEFORMAT_UINT;
    const bool grayDepth = bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16;
    if (plain && spp == 1 && grayDepth &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
         photometric == PHOTOMETRIC_PALETTE)) {
        s.bits = bps == 16 ? 8 : bps;
    } else if (plain && photometric == PHOTOMETRIC_RGB && spp >= 3 && planar == PLANARCONFIG_CONTIG &&
               (bps == 8 || bps == 16)) {
        // A fourth sample alone does not make 32 bits; the first extra sample must be declared as
        // alpha.
        s.bits = spp >= 4 && alpha ? 32 : 24;
    } else {
        // Through libtiff's RGBA raster, 4 bytes a pixel beside the bitmap.
        s.bits = alpha ? 32 : 24;
        // The 64-bit factor comes first so that the product is not worked out in 32 bits; 2000 x
        // 3000 pixels give 24,000,000 bytes.
        s.readerBytes = uint64_t{4} * w * h;
    }
    return true;
}

// ---- JPEG: the markers up to the first scan.
struct JpegProbeErrors {
    // Must stay the first member: cinfo->err points at it, and jpegProbeExit casts that pointer
    // back to the whole struct to reach jump.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that error_exit not return, and its default ends the process; the jump makes
// jpegHeader return false instead.
extern "C" void jpegProbeExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegProbeErrors *>(cinfo->err)->jump, 1);
}
extern "C" void jpegProbeMessage(j_common_ptr, int) {}

bool jpegHeader(jpeg_decompress_struct *cinfo, JpegProbeErrors *errors, FILE *f, ImageShape *s) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, f);
    jpeg_read_header(cinfo, TRUE);
    s->width = cinfo->image_width;
    s->height = cinfo->image_height;
    s->bits = cinfo->jpeg_color_space == JCS_GRAYSCALE ? 8 : 24;
    // A progressive file is decoded into a whole-image coefficient buffer:
    // 2 bytes per sample of every component (at most, without subsampling).
    if (jpeg_has_multiple_scans(cinfo)) {
        // Three components at 1000 x 800 give 2 * 3 * 1000 * 800 = 4,800,000 bytes.
        s->readerBytes = uint64_t{2} * static_cast<uint64_t>(cinfo->num_components) * s->width * s->height;
    }
    return true;
}

bool probeJpeg(FILE *f, ImageShape &s) {
    jpeg_decompress_struct cinfo{};
    JpegProbeErrors errors{};
    // jpeg_std_error fills in the default handlers, so the two replacements must come after it.
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegProbeExit;
    errors.base.emit_message = jpegProbeMessage;
    const bool ok = jpegHeader(&cinfo, &errors, f, &s);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

// ---- PNM: magic, width, height (and maxval, which does not matter here).
bool pnmNumber(FILE *f, uint64_t &value) {
    int c = std::fgetc(f);
    // Whitespace and # comments may alternate, so both are skipped until something else turns up.
    // With "# scan", a line end and "640", c ends on the 6. End of file leaves the loop too and
    // fails the digit test.
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') c = std::fgetc(f);
        if (c != '#') break;
        while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = std::fgetc(f)) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked at each digit, so value is at most 4294967295 before the next multiplication and
        // cannot overflow 64 bits; 4294967296 is refused.
        if (value > 0xFFFFFFFFull) return false;
    }
    return true;
}

bool probePnm(FILE *f, ImageShape &s) {
    // p is read before kind, as declarators initialise in order; at end of file kind is negative
    // and refused.
    const int p = std::fgetc(f), kind = std::fgetc(f) - '0';
    uint64_t w = 0, h = 0;
    if (p != 'P' || kind < 1 || kind > 6 || !pnmNumber(f, w) || !pnmNumber(f, h)) return false;
    s.width = static_cast<uint32_t>(w);
    s.height = static_cast<uint32_t>(h);
    s.bits = kind == 1 || kind == 4 ? 1 : kind == 3 || kind == 6 ? 24 : 8;
    return true;
}

}  // namespace

// The format is chosen by the first bytes, not by the name. On false, shape may still hold the
// format and sizes found so far, so callers must go by the result.
bool probeImage(const std::string &path, ImageShape &shape) {
    shape = ImageShape{};
    struct stat st{};
    // A pipe or device is refused before it is opened, since opening could block and reading would
    // use up its bytes.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    unsigned char head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, f.get());
    // The probes read from the start of the file, so the signature bytes must be given back first.
    std::rewind(f.get());
    bool ok = false;
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        shape.format = FileFormat::Png;
        ok = probePng(f.get(), shape);
    } else if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
        shape.format = FileFormat::Tiff;
        ok = probeTiff(path, shape);
    } else if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        shape.format = FileFormat::Jpeg;
        ok = probeJpeg(f.get(), shape);
    } else if (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        shape.format = FileFormat::Pnm;
        ok = probePnm(f.get(), shape);
    }
    return ok && shape.width > 0 && shape.height > 0 && shape.bits > 0;
}

}  // namespace qxtool
