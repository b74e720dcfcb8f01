// TIFF through libtiff: 1-bit pages (G4 included), 2/4/8/16-bit gray, palette
// and RGB(A); anything else libtiff can turn into RGBA. O(pixels); the hot
// loops are libtiff's decoders and the per-row sample reductions.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

// Min-is-white stays min-is-white (a reversed gray ramp as the palette);
// orientations 1 to 4 are undone on reading and redone on writing.

thread_local std::string tiffMessage;

// libtiff calls this on the thread that hit the error, so the text lands in that thread's
// tiffMessage. It is cut to 255 characters, the module name is dropped, and the last error before
// a call returns is the one reported.
extern "C" void tiffError(const char *module, const char *fmt, va_list ap) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    tiffMessage = text;
    (void)module;
}

// The handlers are global to the process, so call_once keeps two threads from setting them at the
// same time. Clearing the message is left to readTiff and writeTiff, which do it on every call.
void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(tiffError);
        TIFFSetWarningHandler(nullptr);
    });
}

// Meant to be read straight after a libtiff call fails: the next error on this thread overwrites
// the text.
std::string libtiffSays() { return tiffMessage.empty() ? std::string("no detail") : tiffMessage; }

// Limits on what a file may make libtiff or the reader hold at once. Real
// pages use a handful of samples; a strip or tile beyond 1 GiB, or more
// samples than 16, is a forged header rather than a picture.
constexpr uint16_t kMaxSamples = 16;
// Used twice: checkStrips refuses a larger strip or tile, and readTiff gives the same figure to
// libtiff as its limit for a single allocation.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;

// Deleter that lets a unique_ptr release the open options on each return path of readTiff.
struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// Closes the handle on every way out of the function that holds it. TIFFClose returns nothing, so
// writeTiff flushes explicitly beforehand to learn of write errors.
struct TiffCloser {
    TIFF *t;
    ~TiffCloser() {
        if (t != nullptr) TIFFClose(t);
    }
};

// Display row of file row r, and whether columns run right to left.
int32_t displayRow(int orientation, int32_t r, int32_t height) {
    // Orientations 3 and 4 store the bottom row first: with a height of 100, file row 0 is display
    // row 99. The mapping is its own inverse, so writeTiff uses it unchanged to find which display
    // row belongs at file row r.
    return (orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT)
               ? height - 1 - r
               : r;
}
bool mirrored(int orientation) {
    // Orientations 2 and 3 start at the right edge. Orientation 3 is therefore flipped both ways,
    // once here and once in displayRow.
    return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
}

// 16-bit colour maps to 8 bits, unless the map already holds 8-bit values.
void mapEntries(const uint16_t *r, const uint16_t *g, const uint16_t *b, uint32_t n,
                uint8_t *entries) {
    bool eightBit = true;
    // The test covers the whole map, not single entries: one value of 256 or more, such as 65280,
    // makes every entry count as 16-bit. Deciding entry by entry would leave the dark colours of a
    // 16-bit map too bright.
    for (uint32_t i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    for (uint32_t i = 0; i < n; ++i) {
        // Entries are four bytes each in the order blue, green, red, zero, so the red map goes to
        // offset 2. The caller's buffer must hold 4 * n bytes; 1024 is enough for the largest n,
        // 256.
        entries[4 * i + 0] = eightBit ? static_cast<uint8_t>(b[i]) : reduceSample(b[i], 65535);
        entries[4 * i + 1] = eightBit ? static_cast<uint8_t>(g[i]) : reduceSample(g[i], 65535);
        entries[4 * i + 2] = eightBit ? static_cast<uint8_t>(r[i]) : reduceSample(r[i], 65535);
        entries[4 * i + 3] = 0;
    }
}

void grayRamp(uint32_t bits, bool reversed, uint8_t *entries) {
    const uint32_t n = 1u << bits;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads n levels evenly over 0 to 255. With 2 bits n is 4, so index 1 gives 1 * 255 / 3
        // = 85, or 170 when reversed. The divisor is never zero because bits is at least 1.
        const uint32_t level = (reversed ? n - 1 - i : i) * 255 / (n - 1);
        entries[4 * i + 0] = entries[4 * i + 1] = entries[4 * i + 2] = static_cast<uint8_t>(level);
        entries[4 * i + 3] = 0;
    }
}

// The tags of the open directory. The initial values stand where libtiff supplies none. The extra
// and map pointers refer to arrays owned by the TIFF handle, so they must not be freed here or
// used after it is closed.
struct TiffFields {
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    uint16_t *mapR = nullptr, *mapG = nullptr, *mapB = nullptr;
    bool tiled = false;
};

// Reads single-sample pages: first it chooses the bitmap's depth and palette, then copies rows in
// file order. Pixel values of 1 to 8 bits are stored unchanged, and the palette alone carries
// their meaning; 16-bit samples are reduced to 8.
Outcome readGrayOrPalette(const std::string &path, TIFF *t, const TiffFields &f, Image &image) {
    const int32_t w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    const uint32_t bits = f.bps == 16 ? 8 : f.bps;
    uint8_t entries[1024] = {};
    const uint32_t n = 1u << bits;
    const bool haveMap = f.mapR != nullptr && f.mapG != nullptr && f.mapB != nullptr;
    int rc;
    // A ColorMap wins over a gray photometric at up to 8 bits, and the note tells the user so. At
    // 16 bits the map is ignored, because the reduced samples are no longer indices into it.
    if (f.photometric == PHOTOMETRIC_PALETTE || (haveMap && f.bps <= 8)) {
        if (!haveMap) return Outcome::failed(about(path, "palette TIFF without a ColorMap"));
        mapEntries(f.mapR, f.mapG, f.mapB, n, entries);
        if (f.photometric != PHOTOMETRIC_PALETTE) {
            image.meta.note = std::string("Photometric says ") +
                              (f.photometric == PHOTOMETRIC_MINISWHITE ? "min-is-white" : "min-is-black") +
                              " but the file carries a ColorMap; the pixels are read through the ColorMap";
        }
        rc = image.make(w, h, static_cast<int32_t>(bits), ZO_ORDER_RGB, entries, n);
    } else if (f.photometric == PHOTOMETRIC_MINISBLACK && bits == 8) {
        rc = image.make(w, h, 0, ZO_ORDER_RGB);
    } else if (f.photometric == PHOTOMETRIC_MINISBLACK) {
        rc = image.makeGrayRamp(w, h, static_cast<int32_t>(bits));
    } else {
        // Min-is-white keeps its pixel values: the reversed ramp makes index 0 white (255) and the
        // last index black, so no row needs inverting.
        grayRamp(bits, true, entries);
        rc = image.make(w, h, static_cast<int32_t>(bits), ZO_ORDER_RGB, entries, n);
    }
    // False whenever the colours came from a ColorMap. writeTiff consults this flag before it
    // tries to save a changed palette as 8-bit gray.
    image.meta.grayFile = f.photometric != PHOTOMETRIC_PALETTE && !(haveMap && f.bps <= 8);
    if (rc != RC_SUCCESS) return makeFailure(path, rc);

    const tmsize_t lineSize = TIFFScanlineSize(t);
    if (lineSize <= 0) return Outcome::failed(about(path, "corrupt TIFF: " + libtiffSays()));
    std::vector<uint8_t> line(static_cast<size_t>(lineSize) + 16);
    std::vector<uint8_t> out(static_cast<size_t>(image.rowBytes()) + 16);
    for (int32_t r = 0; r < h; ++r) {
        // Rows are requested in ascending file order because libtiff cannot jump freely between
        // rows of compressed data. Any flipping is done when the row is placed, not by reading in
        // another order.
        if (TIFFReadScanline(t, line.data(), static_cast<uint32_t>(r), 0) < 0) {
            return Outcome::failed(about(path, "truncated or corrupt TIFF at row " +
                                                   std::to_string(r) + ": " + libtiffSays()));
        }
        uint8_t *row = line.data();
        if (f.bps == 16) {
            // libtiff hands over 16-bit samples in the machine's byte order, so they can be read
            // as uint16_t whatever order the file uses.
            const auto *wide = reinterpret_cast<const uint16_t *>(line.data());
            for (int32_t x = 0; x < w; ++x) out[x] = reduceSample(wide[x], 65535);
            row = out.data();
        }
        // Mirroring comes after the reduction, since the depth passed here is that of the bitmap:
        // a 16-bit line is already 8-bit samples in out by now.
        if (mirrored(f.orientation)) mirrorRow(row, w, static_cast<int32_t>(bits));
        // The packed row length rounded up to whole bytes, computed in 64 bits: 10 pixels of 1 bit
        // give (10 + 7) / 8 = 2 bytes.
        const uint32_t bytes = static_cast<uint32_t>((uint64_t{bits} * f.width + 7) / 8);
        image.writeRow(displayRow(f.orientation, r, h), row, bytes);
    }
    return Outcome::success();
}

// Only the first extra sample counts, and only if it is declared as alpha. An unspecified fourth
// channel therefore does not become transparency.
bool isAlpha(const TiffFields &f) {
    return f.extraCount > 0 && f.extra != nullptr &&
           (f.extra[0] == EXTRASAMPLE_ASSOCALPHA || f.extra[0] == EXTRASAMPLE_UNASSALPHA);
}

// Contiguous RGB with 8 or 16 bits a sample. The bitmap has 32 bits only when a fourth sample is
// declared as alpha; other extra samples are skipped.
Outcome readRgb(const std::string &path, TIFF *t, const TiffFields &f, Image &image) {
    const int32_t w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    const bool alpha = f.spp >= 4 && isAlpha(f);
    const int rc = image.make(w, h, alpha ? 32 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(path, rc);
    const tmsize_t lineSize = TIFFScanlineSize(t);
    if (lineSize <= 0) return Outcome::failed(about(path, "corrupt TIFF: " + libtiffSays()));
    std::vector<uint8_t> line(static_cast<size_t>(lineSize) + 16);
    const size_t keep = alpha ? 4 : 3;
    std::vector<uint8_t> out(static_cast<size_t>(w) * 4 + 16);
    for (int32_t r = 0; r < h; ++r) {
        if (TIFFReadScanline(t, line.data(), static_cast<uint32_t>(r), 0) < 0) {
            return Outcome::failed(about(path, "truncated or corrupt TIFF at row " +
                                                   std::to_string(r) + ": " + libtiffSays()));
        }
        const auto *wide = reinterpret_cast<const uint16_t *>(line.data());
        for (int32_t x = 0; x < w; ++x) {
            for (size_t c = 0; c < keep; ++c) {
                // The source steps by the file's sample count, the output by the samples kept.
                // With 5 samples a pixel and no alpha, pixel 2 reads samples 10 to 12 and writes
                // bytes 6 to 8.
                const size_t at = static_cast<size_t>(x) * f.spp + c;
                out[x * keep + c] = f.bps == 16 ? reduceSample(wide[at], 65535) : line[at];
            }
        }
        if (mirrored(f.orientation)) mirrorRow(out.data(), w, static_cast<int32_t>(keep * 8));
        image.writeRow(displayRow(f.orientation, r, h), out.data(),
                       static_cast<uint32_t>(keep * static_cast<size_t>(w)));
    }
    return Outcome::success();
}

// Whatever else libtiff decodes (YCbCr, CMYK, tiles, separate planes, odd depths).
Outcome readThroughRgba(const std::string &path, TIFF *t, const TiffFields &f, Image &image) {
    const int32_t w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    const bool alpha = isAlpha(f);
    const size_t count = static_cast<size_t>(f.width) * f.height;
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[count]);
    if (!raster) return Outcome::failed(about(path, "not enough memory for the image"));
    // Asking for a top-left raster makes libtiff undo the orientation itself, so the loop below
    // places row y directly; calling displayRow or mirrorRow here too would flip the picture back.
    // The final 1 makes libtiff stop at the first decoding error instead of returning a partly
    // filled raster.
    if (!TIFFReadRGBAImageOriented(t, f.width, f.height, raster.get(), ORIENTATION_TOPLEFT, 1)) {
        return Outcome::failed(about(path, "truncated or corrupt TIFF: " + libtiffSays()));
    }
    const int rc = image.make(w, h, alpha ? 32 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(path, rc);
    const size_t keep = alpha ? 4 : 3;
    std::vector<uint8_t> out(static_cast<size_t>(w) * 4 + 16);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t *p = raster.get() + static_cast<size_t>(y) * f.width;
        for (int32_t x = 0; x < w; ++x) {
            // The raster packs four channels into one uint32_t; the TIFFGet macros pick them out
            // independently of the machine's byte order.
            out[x * keep + 0] = static_cast<uint8_t>(TIFFGetR(p[x]));
            out[x * keep + 1] = static_cast<uint8_t>(TIFFGetG(p[x]));
            out[x * keep + 2] = static_cast<uint8_t>(TIFFGetB(p[x]));
            if (alpha) out[x * keep + 3] = static_cast<uint8_t>(TIFFGetA(p[x]));
        }
        image.writeRow(y, out.data(), static_cast<uint32_t>(keep * static_cast<size_t>(w)));
    }
    return Outcome::success();
}

// Every strip (or tile) must hold data and lie inside the file, so that a
// forged or cut file fails here rather than after a long decode of nothing.
Outcome checkStrips(const std::string &path, TIFF *t, const TiffFields &f, uint64_t fileSize) {
    const uint64_t block = f.tiled ? TIFFTileSize64(t) : TIFFStripSize64(t);
    if (block == 0 || block > kMaxBlockBytes) {
        return Outcome::failed(about(path, std::string("corrupt TIFF: ") +
                                               (f.tiled ? "tile" : "strip") + " size " +
                                               std::to_string(block) + " bytes is out of range"));
    }
    const uint32_t count = TIFFNumberOfStrips(t);
    if (count == 0) return Outcome::failed(about(path, "corrupt TIFF: no strips or tiles"));
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(t, i), bytes = TIFFGetStrileByteCount(t, i);
        // The offset is tested first so that the subtraction cannot wrap, and the sum of offset
        // and bytes is avoided because forged values could overflow it. In a file of 1000 bytes,
        // offset 900 with 200 bytes fails, since only 100 remain.
        if (bytes == 0 || offset > fileSize || bytes > fileSize - offset) {
            return Outcome::failed(about(path, std::string("truncated or corrupt TIFF: ") +
                                                   (f.tiled ? "tile " : "strip ") + std::to_string(i) +
                                                   (bytes == 0 ? " is empty" : " lies beyond the end of the file")));
        }
    }
    return Outcome::success();
}

}  // namespace

Outcome readTiff(const std::string &path, Image &image) {
    installHandlers();
    // Without this, a failure for which libtiff gives no text would be reported with the message
    // of an earlier file.
    tiffMessage.clear();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Outcome::failed(about(path, "not a readable TIFF"));
    // Declared before the closer, so the handle is closed before the options are freed.
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return Outcome::failed(about(path, "not enough memory for the image"));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxBlockBytes));
    TiffCloser closer{TIFFOpenExt(path.c_str(), "r", options.get())};
    TIFF *t = closer.t;
    if (t == nullptr) return Outcome::failed(about(path, "not a readable TIFF: " + libtiffSays()));
    TiffFields f;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height)) {
        return Outcome::failed(about(path, "TIFF without a size"));
    }
    // The readers below cast width and height to int32_t and size their buffers from them, so this
    // check has to come first.
    Outcome size = checkImageSize(path, f.width, f.height);
    if (!size.ok()) return size;
    // The defaulted getter supplies the TIFF default for an absent tag: a file without
    // BitsPerSample and SamplesPerPixel is read as one sample of 1 bit.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &f.sampleFormat);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &f.orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &f.extraCount, &f.extra);
    // This tag has no default in libtiff, so a missing one is inferred from the sample count:
    // three or more samples mean RGB, fewer mean gray with 0 as black.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric)) {
        f.photometric = f.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // The result is ignored on purpose: without a ColorMap the three pointers stay null, and
    // readGrayOrPalette tests for that.
    TIFFGetField(t, TIFFTAG_COLORMAP, &f.mapR, &f.mapG, &f.mapB);
    f.tiled = TIFFIsTiled(t) != 0;
    if (f.spp == 0 || f.spp > kMaxSamples) {
        return Outcome::failed(about(path, "unsupported TIFF: " + std::to_string(f.spp) +
                                               " samples per pixel"));
    }
    if (f.bps == 0 || f.bps > 64) {
        return Outcome::failed(about(path, "unsupported TIFF: " + std::to_string(f.bps) +
                                               " bits per sample"));
    }
    // Strip positions are compared with st_size, which is a meaningful length only for a regular
    // file.
    if (S_ISREG(st.st_mode)) {
        Outcome strips = checkStrips(path, t, f, static_cast<uint64_t>(st.st_size));
        if (!strips.ok()) return strips;
    }
    // Orientations 5 to 8 are refused. Values outside 1 to 8 carry no meaning, so 0 or 9, for
    // example, is treated as top-left.
    if (f.orientation < ORIENTATION_TOPLEFT || f.orientation > ORIENTATION_BOTLEFT) {
        if (f.orientation > ORIENTATION_BOTLEFT && f.orientation <= ORIENTATION_LEFTBOT) {
            return Outcome::failed(about(path, "TIFF orientation " + std::to_string(f.orientation) +
                                                   " (rows and columns exchanged) is not supported"));
        }
        f.orientation = ORIENTATION_TOPLEFT;
    }

    image.meta.format = FileFormat::Tiff;
    image.meta.orientation = f.orientation;
    // Counts every directory in the file, though the pixels read below come only from the first,
    // where libtiff stands after opening.
    image.meta.pages = TIFFNumberOfDirectories(t);
    float rx = 0, ry = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &ry) &&
        unit != RESUNIT_NONE) {
        // Dots per centimetre become dots per inch: 100 per centimetre is 254 dpi. If either
        // resolution is absent or the unit is none, the image's dpi fields are left alone.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        image.meta.dpiX = rx * scale;
        image.meta.dpiY = ry * scale;
    }

    // Chooses the reader. The two direct ones work by scanline on unsigned strip data and keep the
    // original depth where they can; tiles, other sample formats, separate planes and unusual
    // depths fall through to libtiff's RGBA conversion, provided libtiff says it can do them.
    const bool plain = !f.tiled && f.sampleFormat == SAMPLEFORMAT_UINT;
    const bool grayDepth = f.bps == 1 || f.bps == 2 || f.bps == 4 || f.bps == 8 || f.bps == 16;
    if (plain && f.spp == 1 && grayDepth &&
        (f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE ||
         (f.photometric == PHOTOMETRIC_PALETTE && f.bps <= 8))) {
        return readGrayOrPalette(path, t, f, image);
    }
    if (plain && f.photometric == PHOTOMETRIC_RGB && f.spp >= 3 && f.planar == PLANARCONFIG_CONTIG &&
        (f.bps == 8 || f.bps == 16)) {
        return readRgb(path, t, f, image);
    }
    // libtiff writes its reason for refusing into this buffer and expects room for 1024
    // characters.
    char why[1024] = {};
    if (TIFFRGBAImageOK(t, why)) return readThroughRgba(path, t, f, image);
    return Outcome::failed(about(path, std::string("unsupported TIFF: ") + why));
}

// Writes through a duplicate of fd, so closing the TIFF leaves the caller's descriptor open. The
// row form, depth and photometric are settled first, then the tags, then the rows. On failure the
// partly written file is left to the caller; path serves only for messages.
Outcome writeTiff(const Image &image, const std::string &path, int fd, const std::string &tempPath) {
    installHandlers();
    tiffMessage.clear();
    const int own = dup(fd);
    if (own < 0) return Outcome::failed(about(path, "cannot write TIFF"));
    TiffCloser closer{TIFFFdOpen(own, tempPath.c_str(), "w")};
    TIFF *t = closer.t;
    if (t == nullptr) {
        // When the open fails libtiff has not taken over the duplicate, and the closer holds null,
        // so it must be closed here.
        close(own);
        return Outcome::failed(about(path, "cannot write TIFF: " + libtiffSays()));
    }
    const int32_t w = image.width(), h = image.height(), bits = image.bits();
    const bool tiffDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    RowForms forms(image);
    // Which RowForms method supplies the rows. It must agree with bps and spp, because the loop
    // copies as many bytes as the form implies. Rgb is the starting choice and stays for depths
    // above 8 other than 32.
    enum class Rows { Stored, Gray, Indices, Rgb, Rgba } rows = Rows::Rgb;
    uint16_t photometric = PHOTOMETRIC_RGB, bps = 8, spp = 3;
    uint16_t compression = COMPRESSION_LZW;
    std::vector<uint16_t> map;
    if (bits <= 8) {
        const int kind = image.grayKind();
        spp = 1;
        if (tiffDepth && (kind == 1 || kind == 2)) {
            photometric = kind == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
            bps = static_cast<uint16_t>(bits);
            rows = Rows::Stored;
            // G4 codes two-level pages only. A 1-bit image whose palette is not plain black and
            // white takes the palette branch instead and stays with LZW.
            if (bits == 1) compression = COMPRESSION_CCITTFAX4;
        } else if (image.meta.grayFile && grayPalette(image, forms.entries())) {
            // A gray file whose palette an operation changed is still gray.
            photometric = PHOTOMETRIC_MINISBLACK;
            rows = Rows::Gray;
        } else {
            photometric = PHOTOMETRIC_PALETTE;
            // Depths that TIFF can store are written as they are; another depth below 8 is widened
            // to 8-bit indices.
            bps = static_cast<uint16_t>(tiffDepth ? bits : 8);
            rows = tiffDepth ? Rows::Stored : Rows::Indices;
            const uint32_t n = 1u << bps;
            // TIFF wants all reds, then all greens, then all blues. At 4 bits n is 16, so the map
            // has 48 values, with greens starting at 16 and blues at 32.
            map.assign(3 * n, 0);
            const PaletteEntries &e = forms.entries();
            for (uint32_t i = 0; i < n && i < 256; ++i) {
                // Multiplying by 257 stretches 8 bits to 16 exactly: 255 becomes 65535. Any level
                // above 0 becomes at least 257, so mapEntries will not take the map for an 8-bit
                // one on reading.
                map[i] = static_cast<uint16_t>(e[4 * i + 2] * 257);
                map[n + i] = static_cast<uint16_t>(e[4 * i + 1] * 257);
                map[2 * n + i] = static_cast<uint16_t>(e[4 * i + 0] * 257);
            }
        }
    } else if (bits == 32) {
        spp = 4;
        rows = Rows::Rgba;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(image.meta.orientation));
    if (spp == 4) {
        // Declares the fourth sample as alpha; without the tag isAlpha would drop it on reading.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        const uint32_t n = 1u << bps;
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    // The predictor stores differences between neighbouring samples, which suits continuous tones
    // but not palette indices. The tag belongs to the LZW codec, so it can only be set after the
    // compression.
    if (compression == COMPRESSION_LZW && photometric != PHOTOMETRIC_PALETTE && bps == 8) {
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    if (image.meta.dpiX > 0 && image.meta.dpiY > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(image.meta.dpiX));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(image.meta.dpiY));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // A G4 page goes into one strip of the full height. Otherwise libtiff picks the strip height
    // from the row size, so width, depth and sample count must already be set.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, compression == COMPRESSION_CCITTFAX4
                                              ? static_cast<uint32_t>(h)
                                              : TIFFDefaultStripSize(t, 0));

    const int orientation = image.meta.orientation;
    const int32_t pixelBits = rows == Rows::Stored                          ? bits
                              : rows == Rows::Indices || rows == Rows::Gray ? 8
                              : rows == Rows::Rgb                           ? 24
                                                                            : 32;
    // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, hence 3 bytes.
    const size_t lineBytes = (static_cast<size_t>(w) * static_cast<size_t>(pixelBits) + 7) / 8;
    std::vector<uint8_t> line(lineBytes + 16);
    for (int32_t r = 0; r < h; ++r) {
        const int32_t y = displayRow(orientation, r, h);
        const uint8_t *bytes = rows == Rows::Stored    ? forms.stored(y)
                               : rows == Rows::Gray    ? forms.gray(y)
                               : rows == Rows::Indices ? forms.indices(y)
                               : rows == Rows::Rgb     ? forms.rgb(y)
                                                       : forms.rgba(y);
        // The row is copied because RowForms hands out const bytes and mirrorRow works in place.
        std::memcpy(line.data(), bytes, lineBytes);
        if (mirrored(orientation)) mirrorRow(line.data(), w, pixelBits);
        if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(r), 0) < 0) {
            return Outcome::failed(about(path, "cannot write TIFF: " + libtiffSays()));
        }
    }
    // The loop does not test the rows it fetches; this single check afterwards catches a failure
    // among them before success is reported.
    if (!forms.ok()) return Outcome::failed(about(path, "the image's rows could not be read"));
    // Writes out what libtiff still buffers while an error can be returned; the closer's TIFFClose
    // could not report one.
    if (!TIFFFlush(t)) return Outcome::failed(about(path, "cannot write TIFF: " + libtiffSays()));
    return Outcome::success();
}

}  // namespace qxtool
