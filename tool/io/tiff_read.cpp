// TIFF pages through libtiff, decoded strip by strip (or by rows of tiles)
// straight into the bitmap: 1-bit (G4 and the rest), 2/4/8/16-bit gray and
// palette, RGB(A), gray+alpha and CMYK at 8 or 16 bits; anything else libtiff
// can decode goes through its RGBA interface a band of rows at a time.
// O(pixels) per page; the hot loops are libtiff's decoders and the per-row
// sample reductions below. Every page's tags, size and strips are checked
// before the first bitmap is made.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/row_forms.h"
#include "io/tiff_common.h"

namespace qxtool {
namespace {

// Limits on what a file may make the reader hold at once. Real pages use a
// handful of samples; a strip or tile beyond 1 GiB, or more samples than
// 16, is a forged header rather than a picture.
constexpr uint16_t kMaxSamples = 16;
// Bounds a single strip or tile in checkStrips, a whole band of decoded rows in FileRows, and any
// single allocation inside libtiff.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxBandBytes = uint64_t{256} << 20;  // RGBA rows decoded at once
// All pages of a file are held at once: their pixels together stay within this.
constexpr uint64_t kMaxFilePixels = uint64_t{4} << 30;
// The smallest directory: an entry count, one entry and the next offset.
constexpr uint64_t kSmallestDirectory = 2 + 12 + 4;

// Lets a unique_ptr free the open options however openTiff returns.
struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// One directory's tags as readFields leaves them. The extra and map pointers refer to arrays that
// libtiff owns for the current directory, so a TiffFields is valid only until the next
// TIFFSetDirectory.
struct TiffFields {
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    uint16_t compression = COMPRESSION_NONE, inkSet = INKSET_CMYK;
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    uint16_t *mapR = nullptr, *mapG = nullptr, *mapB = nullptr;
    bool tiled = false;
    // Strip pages fill only rowsPerStrip and tiled pages only the tile sizes; tiled says which to
    // use.
    uint32_t rowsPerStrip = 0, tileWidth = 0, tileHeight = 0;
    // The tag's value from 1 to 8, while orientation above is narrowed to the 1 to 4 that placeRow
    // can undo.
    int fileOrientation = 1;
};

Outcome corrupt(const std::string &name, const std::string &what) {
    return Outcome::failed(about(name, "truncated or corrupt TIFF: " + what));
}

// 16-bit colour maps to 8 bits, unless the map already holds 8-bit values.
void mapEntries(const uint16_t *r, const uint16_t *g, const uint16_t *b, uint32_t n,
                uint8_t *entries) {
    // Judged over the whole map: a single value of 256 or more makes all entries count as 16-bit,
    // so dark colours in a 16-bit map are not mistaken for 8-bit ones.
    bool eightBit = true;
    for (uint32_t i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    for (uint32_t i = 0; i < n; ++i) {
        // Palette entries are blue, green, red and a zero byte, hence the blue map at offset 0.
        entries[4 * i + 0] = eightBit ? static_cast<uint8_t>(b[i]) : reduceSample(b[i], 65535);
        entries[4 * i + 1] = eightBit ? static_cast<uint8_t>(g[i]) : reduceSample(g[i], 65535);
        entries[4 * i + 2] = eightBit ? static_cast<uint8_t>(r[i]) : reduceSample(r[i], 65535);
        entries[4 * i + 3] = 0;
    }
}

void grayRamp(uint32_t bits, bool reversed, uint8_t *entries) {
    const uint32_t n = 1u << bits;
    for (uint32_t i = 0; i < n; ++i) {
        // Even steps from 0 to 255: with 4 bits n is 16, so index 3 gives 3 * 255 / 15 = 51, or
        // 204 when reversed.
        const uint32_t level = (reversed ? n - 1 - i : i) * 255 / (n - 1);
        entries[4 * i + 0] = entries[4 * i + 1] = entries[4 * i + 2] = static_cast<uint8_t>(level);
        entries[4 * i + 3] = 0;
    }
}

// Looks at the first extra sample only; an undeclared or unspecified one is not treated as alpha.
bool isAlpha(const TiffFields &f) {
    return f.extraCount > 0 && f.extra != nullptr &&
           (f.extra[0] == EXTRASAMPLE_ASSOCALPHA || f.extra[0] == EXTRASAMPLE_UNASSALPHA);
}

// Describes the page as the file stores it, for the image's metadata. It plays no part in choosing
// a reader, which is done in readPage.
std::string modelName(const TiffFields &f) {
    switch (f.photometric) {
    case PHOTOMETRIC_MINISBLACK: return f.spp >= 2 ? "gray+alpha" : "gray (0 is black)";
    case PHOTOMETRIC_MINISWHITE: return f.spp >= 2 ? "gray+alpha (0 is white)" : "gray (0 is white)";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_RGB: return f.spp >= 4 ? (isAlpha(f) ? "RGBA" : "RGB + extra samples") : "RGB";
    case PHOTOMETRIC_SEPARATED: return f.inkSet == INKSET_CMYK && f.spp >= 4 ? "CMYK" : "separated inks";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    default: return "photometric " + std::to_string(f.photometric);
    }
}

// Every strip (or tile) must hold data and lie inside the file, so that a
// forged or cut file fails here rather than after a long decode of nothing.
Outcome checkStrips(const std::string &name, TIFF *t, const TiffFields &f, uint64_t fileSize) {
    const uint64_t block = f.tiled ? TIFFTileSize64(t) : TIFFStripSize64(t);
    if (block == 0 || block > kMaxBlockBytes) {
        return Outcome::failed(about(name, std::string("corrupt TIFF: ") + (f.tiled ? "tile" : "strip") +
                                               " size " + std::to_string(block) + " bytes is out of range"));
    }
    const uint32_t count = TIFFNumberOfStrips(t);
    if (count == 0) return Outcome::failed(about(name, "corrupt TIFF: no strips or tiles"));
    // Uncompressed data is as long as the pixels it holds: a shorter strip is
    // a cut file, told before the bitmap is made.
    const bool plainStrips = f.compression == COMPRESSION_NONE && !f.tiled &&
                             (f.planar == PLANARCONFIG_CONTIG || f.spp == 1);
    const uint64_t line = plainStrips ? TIFFScanlineSize64(t) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(t, i), bytes = TIFFGetStrileByteCount(t, i);
        // Testing the offset first keeps the subtraction from wrapping, and no sum of two
        // file-supplied numbers is formed that could overflow.
        if (bytes == 0 || offset > fileSize || bytes > fileSize - offset) {
            return corrupt(name, std::string(f.tiled ? "tile " : "strip ") + std::to_string(i) +
                                     (bytes == 0 ? " is empty" : " lies beyond the end of the file"));
        }
        if (plainStrips) {
            const uint64_t first = uint64_t{i} * f.rowsPerStrip;
            // The last strip may be short. With height 100 and 32 rows a strip, strip 3 starts at
            // row 96 and needs 4 rows; a surplus strip 4 would start at 128 and needs none.
            const uint64_t rows = first < f.height ? std::min<uint64_t>(f.rowsPerStrip, f.height - first) : 0;
            if (bytes < rows * line) {
                return corrupt(name, "strip " + std::to_string(i) + " holds " + std::to_string(bytes) +
                                         " bytes of the " + std::to_string(rows * line) + " its rows need");
            }
        }
    }
    return Outcome::success();
}

// The current directory's tags, checked: size, samples, depth, strips.
Outcome readFields(const std::string &name, TIFF *t, uint64_t fileSize, TiffFields &f) {
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height)) {
        return Outcome::failed(about(name, "TIFF without a size"));
    }
    // Runs before the rest because later steps divide by and cast these sizes, and the clamp of
    // rowsPerStrip below needs a height of at least 1.
    Outcome size = checkImageSize(name, f.width, f.height);
    if (!size.ok()) return size;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &f.sampleFormat);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &f.orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &f.extraCount, &f.extra);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &f.inkSet);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric)) {
        // libtiff has no default for this tag, so the sample count decides: three or more samples
        // are taken as RGB.
        f.photometric = f.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // Without a ColorMap the pointers stay null, which readGrayOrPalette checks.
    TIFFGetField(t, TIFFTAG_COLORMAP, &f.mapR, &f.mapG, &f.mapB);
    f.tiled = TIFFIsTiled(t) != 0;
    if (f.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &f.tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &f.tileHeight);
        if (f.tileWidth == 0 || f.tileHeight == 0) return Outcome::failed(about(name, "corrupt TIFF: tiles of no size"));
    } else {
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip);
        // The TIFF default for this tag is the largest 32-bit number, meaning one strip for the
        // whole page; clamping turns it into the height, so FileRows allocates only real rows. A
        // stored 0 becomes 1, which keeps FileRows from dividing by zero.
        f.rowsPerStrip = std::clamp<uint32_t>(f.rowsPerStrip, 1, f.height);
    }
    if (f.spp == 0 || f.spp > kMaxSamples) {
        return Outcome::failed(about(name, "unsupported TIFF: " + std::to_string(f.spp) + " samples per pixel"));
    }
    if (f.bps == 0 || f.bps > 64) {
        return Outcome::failed(about(name, "unsupported TIFF: " + std::to_string(f.bps) + " bits per sample"));
    }
    // Comes after the tags because the check uses the compression, plane layout and clamped strip
    // height.
    Outcome strips = checkStrips(name, t, f, fileSize);
    if (!strips.ok()) return strips;
    // 1..4 are undone row by row here; 5..8 exchange rows and columns and
    // are left to the turn after reading.
    f.fileOrientation = f.orientation >= ORIENTATION_TOPLEFT && f.orientation <= ORIENTATION_LEFTBOT ? f.orientation : 1;
    // Tag 3 gives 3 in both fields. Tag 6 gives fileOrientation 6 and orientation 1, so rows are
    // placed as stored and readPage records the turn still due. Tag 0 or 9 gives 1 in both.
    f.orientation = static_cast<uint16_t>(f.fileOrientation <= ORIENTATION_BOTLEFT ? f.fileOrientation : 1);
    return Outcome::success();
}

// Decoded rows of a contiguous (or single-sample) page in file order, one
// strip or one row of tiles held at a time.
class FileRows {
public:
    // Must succeed before row is called. It keeps pointers to the handle and to f, so both have to
    // outlive this object, and the handle must stay on the same directory.
    Outcome init(const std::string &name, TIFF *t, const TiffFields &f) {
        name_ = name;
        t_ = t;
        f_ = &f;
        const tmsize_t line = TIFFScanlineSize(t);
        if (line <= 0) return corrupt(name, libtiffSays());
        line_ = static_cast<size_t>(line);
        band_ = f.tiled ? f.tileHeight : f.rowsPerStrip;
        // Tiles that pass checkStrips one by one can still form too large a band across a wide
        // page: 4096 rows of 300,000 bytes are 1,228,800,000, above the 1,073,741,824 allowed.
        if (static_cast<uint64_t>(band_) * line_ > kMaxBlockBytes) {
            return Outcome::failed(about(name, "corrupt TIFF: a band of " + std::to_string(band_) + " rows is too large"));
        }
        if (!alloc(rows_, static_cast<size_t>(band_) * line_ + 16)) return Outcome::failed(about(name, "not enough memory for the image"));
        if (f.tiled) {
            const tmsize_t tile = TIFFTileSize(t), tileRow = TIFFTileRowSize(t);
            if (tile <= 0 || tileRow <= 0) return corrupt(name, libtiffSays());
            tileRow_ = static_cast<size_t>(tileRow);
            if (!alloc(tile_, static_cast<size_t>(tile) + 16)) return Outcome::failed(about(name, "not enough memory for the image"));
        }
        return Outcome::success();
    }
    size_t lineBytes() const { return line_; }

    // Returns a pointer into the band buffer, valid until a row from another band is asked for.
    // The callers go through the rows in ascending order, so each band is decoded once; jumping
    // about would decode bands again.
    Outcome row(uint32_t r, const uint8_t *&bytes) {
        const uint32_t band = r / band_;
        if (band != loaded_) {
            Outcome o = f_->tiled ? loadTiles(band) : loadStrip(band);
            if (!o.ok()) return o;
            loaded_ = band;
        }
        // With bands of 32 rows, row 70 lies in band 2 at position 6.
        bytes = rows_.get() + static_cast<size_t>(r % band_) * line_;
        return Outcome::success();
    }

private:
    // A failed allocation yields false rather than an exception, so the caller can name the file
    // in its message. The buffer starts as zeros, not as leftover memory.
    static bool alloc(std::unique_ptr<uint8_t[]> &p, size_t n) {
        p.reset(new (std::nothrow) uint8_t[n]);
        if (p) std::memset(p.get(), 0, n);
        return p != nullptr;
    }
    // The last band may be partial: height 100 in bands of 32 leaves 4 rows for band 3. The band
    // must start inside the page, or the unsigned subtraction wraps.
    uint32_t rowsIn(uint32_t band) const { return std::min(band_, f_->height - band * band_); }

    Outcome loadStrip(uint32_t strip) {
        // Asks only for the rows the page has, so a final strip padded to full height is cut off
        // at the page's end.
        const tmsize_t need = static_cast<tmsize_t>(rowsIn(strip) * line_);
        const tmsize_t got = TIFFReadEncodedStrip(t_, strip, rows_.get(), need);
        // Catches both libtiff's -1 and a decode that stops early, which would otherwise leave
        // rows of the previous strip in the buffer.
        if (got < need) return corrupt(name_, "strip " + std::to_string(strip) + ": " + libtiffSays());
        return Outcome::success();
    }

    // Decodes the tiles of one band from left to right and copies each tile's rows into their
    // place in the full-width lines, so that row can treat tiled and stripped pages alike.
    Outcome loadTiles(uint32_t band) {
        const uint32_t y = band * band_, rows = rowsIn(band);
        for (uint32_t x = 0, k = 0; x < f_->width; x += f_->tileWidth, ++k) {
            // Sample 0 is right only because readPage sends contiguous or single-sample pages
            // here; separate planes would need a tile per sample.
            const uint32_t tile = TIFFComputeTile(t_, x, y, 0, 0);
            if (TIFFReadEncodedTile(t_, tile, tile_.get(), -1) < 0) {
                return corrupt(name_, "tile " + std::to_string(tile) + ": " + libtiffSays());
            }
            const size_t at = static_cast<size_t>(k) * tileRow_;
            // Tiles at the right edge are padded past the page. With lines of 250 bytes and tile
            // rows of 64, the fourth tile starts at 192 and contributes only 58 bytes. Padding
            // below the page is skipped by looping over rowsIn.
            const size_t bytes = std::min(tileRow_, line_ - at);
            for (uint32_t i = 0; i < rows; ++i) {
                std::memcpy(rows_.get() + i * line_ + at, tile_.get() + i * tileRow_, bytes);
            }
        }
        return Outcome::success();
    }

    std::string name_;
    TIFF *t_ = nullptr;
    const TiffFields *f_ = nullptr;
    size_t line_ = 0, tileRow_ = 0;
    // loaded_ starts at a number no band can have, so the first call to row always decodes.
    uint32_t band_ = 1, loaded_ = UINT32_MAX;
    std::unique_ptr<uint8_t[]> rows_, tile_;
};

// File row r into its displayed place; `held` is the image's rows in place.
void placeRow(const HeldRows &held, const Image &image, const TiffFields &f, uint32_t r, uint8_t *row,
              int32_t bits, uint32_t bytes) {
    const int32_t w = image.width(), h = image.height();
    // Reverses the caller's buffer in place, which is why the readers pass their own out buffer
    // and not the const line from FileRows.
    if (mirrored(f.orientation)) mirrorRow(row, w, bits);
    std::memcpy(held.displayed(displayRow(f.orientation, static_cast<int32_t>(r), h)), row,
                std::min<size_t>(bytes, static_cast<size_t>(image.rowBytes())));
}

Outcome rowsRefused(const std::string &name) { return Outcome::failed(about(name, "the image's rows could not be written")); }

// Sets up a bitmap whose palette gives the pixel values their meaning, then streams the rows from
// FileRows through placeRow. Values of up to 8 bits are kept as stored; 16-bit samples are cut to
// 8.
Outcome readGrayOrPalette(const std::string &name, TIFF *t, const TiffFields &f, Image &image) {
    const int32_t w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    const uint32_t bits = f.bps == 16 ? 8 : f.bps;
    uint8_t entries[1024] = {};
    const uint32_t n = 1u << bits;
    const bool haveMap = f.mapR != nullptr && f.mapG != nullptr && f.mapB != nullptr;
    int rc;
    // At up to 8 bits a ColorMap overrides a gray photometric. At 16 bits it is passed over, since
    // reduced samples no longer index it.
    if (f.photometric == PHOTOMETRIC_PALETTE || (haveMap && f.bps <= 8)) {
        if (!haveMap) return Outcome::failed(about(name, "palette TIFF without a ColorMap"));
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
        // The stored values stay as they are; reversing the ramp makes index 0 white.
        grayRamp(bits, true, entries);
        rc = image.make(w, h, static_cast<int32_t>(bits), ZO_ORDER_RGB, entries, n);
    }
    image.meta.grayFile = f.photometric != PHOTOMETRIC_PALETTE && !(haveMap && f.bps <= 8);
    if (rc != RC_SUCCESS) return makeFailure(name, rc);
    const HeldRows held(image);
    if (!held.ok()) return rowsRefused(name);

    FileRows rows;
    Outcome o = rows.init(name, t, f);
    if (!o.ok()) return o;
    // Large enough for a full decoded line and for a bitmap row, whichever is longer.
    std::vector<uint8_t> out(std::max(rows.lineBytes(), static_cast<size_t>(image.rowBytes())) + 16);
    // Whole bytes in a packed row: 5 pixels of 4 bits are 20 bits, hence 3 bytes.
    const uint32_t bytes = static_cast<uint32_t>((uint64_t{bits} * f.width + 7) / 8);
    for (uint32_t r = 0; r < f.height; ++r) {
        const uint8_t *line = nullptr;
        o = rows.row(r, line);
        if (!o.ok()) return o;
        if (f.bps == 16) {
            const auto *wide = reinterpret_cast<const uint16_t *>(line);
            for (int32_t x = 0; x < w; ++x) out[x] = reduceSample(wide[x], 65535);
        } else {
            std::memcpy(out.data(), line, bytes);
        }
        placeRow(held, image, f, r, out.data(), static_cast<int32_t>(bits), bytes);
    }
    return Outcome::success();
}

// Contiguous colour at 8 or 16 bits: RGB(A), gray+alpha and CMYK(+extra).
Outcome readColour(const std::string &name, TIFF *t, const TiffFields &f, Image &image) {
    const int32_t w = static_cast<int32_t>(f.width);
    const bool grayAlpha = f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE;
    const bool cmyk = f.photometric == PHOTOMETRIC_SEPARATED;
    // A second sample beside gray is taken as alpha whether or not the file declares it, while the
    // fourth sample of an RGB page needs the declaration. CMYK always becomes 24 bits.
    const bool alpha = grayAlpha || (f.photometric == PHOTOMETRIC_RGB && f.spp >= 4 && isAlpha(f));
    const int rc = image.make(w, static_cast<int32_t>(f.height), alpha ? 32 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(name, rc);
    const HeldRows held(image);
    if (!held.ok()) return rowsRefused(name);
    FileRows rows;
    Outcome o = rows.init(name, t, f);
    if (!o.ok()) return o;
    const size_t keep = alpha ? 4 : 3;
    std::vector<uint8_t> out(static_cast<size_t>(w) * 4 + 16);
    // Here `at` counts samples, not bytes, and the result is 0 to 255 at either depth, so the
    // arithmetic below is the same for both.
    auto sample = [&](const uint8_t *line, size_t at) -> uint32_t {
        return f.bps == 16 ? reduceSample(reinterpret_cast<const uint16_t *>(line)[at], 65535) : line[at];
    };
    for (uint32_t r = 0; r < f.height; ++r) {
        const uint8_t *line = nullptr;
        o = rows.row(r, line);
        if (!o.ok()) return o;
        for (int32_t x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(x) * f.spp;
            uint8_t *p = out.data() + static_cast<size_t>(x) * keep;
            if (grayAlpha) {
                uint32_t g = sample(line, at);
                // Turns the gray level so that 0 is black. Only the gray is inverted; the alpha
                // sample below keeps its value.
                if (f.photometric == PHOTOMETRIC_MINISWHITE) g = 255 - g;
                p[0] = p[1] = p[2] = static_cast<uint8_t>(g);
                p[3] = static_cast<uint8_t>(sample(line, at + 1));
            } else if (cmyk) {
                const uint32_t k = 255 - sample(line, at + 3);
                // Each colour is the light left by its ink, scaled by the light left by black;
                // adding 127 rounds to the nearest. Cyan 55 with black 155 gives (200 * 100 + 127)
                // / 255 = 78 for red. Black at 255 makes all three zero, and samples after the
                // fourth are ignored.
                for (size_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(((255 - sample(line, at + c)) * k + 127) / 255);
            } else {
                for (size_t c = 0; c < keep; ++c) p[c] = static_cast<uint8_t>(sample(line, at + c));
            }
        }
        placeRow(held, image, f, r, out.data(), static_cast<int32_t>(keep * 8), static_cast<uint32_t>(keep * static_cast<size_t>(w)));
    }
    return Outcome::success();
}

// Releases what TIFFRGBAImageBegin set up. It is created only after Begin succeeds, so End does
// not run on a refused page.
struct RgbaEnd {
    TIFFRGBAImage *img;
    ~RgbaEnd() { TIFFRGBAImageEnd(img); }
};

// Whatever else libtiff decodes (YCbCr, separate planes, odd depths, Lab),
// a band of rows at a time in the file's own row order.
Outcome readThroughRgba(const std::string &name, TIFF *t, const TiffFields &f, Image &image) {
    const int32_t w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    const bool alpha = isAlpha(f);
    char why[1024] = {};
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, t, 1, why)) return Outcome::failed(about(name, std::string("unsupported TIFF: ") + why));
    RgbaEnd end{&img};
    // With both orientations equal libtiff flips nothing, so placeRow does it as for the other
    // readers. Flipping within a band would not be enough, because the bands themselves must also
    // change places.
    img.req_orientation = img.orientation;  // rows as the file stores them; placed below
    uint64_t band = f.tiled ? f.tileHeight : f.rowsPerStrip;
    // Normally one strip or row of tiles, but at most 256 MiB of four-byte pixels: at width 10,000
    // that is 268,435,456 / 40,000 = 6710 rows. The inner max allows one row however wide the page
    // is.
    band = std::clamp<uint64_t>(band, 1, std::max<uint64_t>(1, kMaxBandBytes / (uint64_t{f.width} * 4)));
    band = std::min<uint64_t>(band, f.height);
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[band * f.width]);
    if (!raster) return Outcome::failed(about(name, "not enough memory for the image"));
    const int rc = image.make(w, h, alpha ? 32 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(name, rc);
    const HeldRows held(image);
    if (!held.ok()) return rowsRefused(name);
    const size_t keep = alpha ? 4 : 3;
    std::vector<uint8_t> out(static_cast<size_t>(w) * 4 + 16);
    for (uint32_t y = 0; y < f.height; y += static_cast<uint32_t>(band)) {
        const uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(band), f.height - y);
        // Tells libtiff which file row the next band starts at; without it every call would return
        // the top of the page.
        img.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&img, raster.get(), f.width, rows)) return corrupt(name, libtiffSays());
        for (uint32_t i = 0; i < rows; ++i) {
            const uint32_t *p = raster.get() + static_cast<size_t>(i) * f.width;
            for (int32_t x = 0; x < w; ++x) {
                out[x * keep + 0] = static_cast<uint8_t>(TIFFGetR(p[x]));
                out[x * keep + 1] = static_cast<uint8_t>(TIFFGetG(p[x]));
                out[x * keep + 2] = static_cast<uint8_t>(TIFFGetB(p[x]));
                if (alpha) out[x * keep + 3] = static_cast<uint8_t>(TIFFGetA(p[x]));
            }
            placeRow(held, image, f, y + i, out.data(), static_cast<int32_t>(keep * 8), static_cast<uint32_t>(keep * static_cast<size_t>(w)));
        }
    }
    return Outcome::success();
}

// Picks a reader by layout, then fills in the metadata once the pixels are in. Expects the handle
// to stand on the directory that f was read from.
Outcome readPage(const std::string &name, TIFF *t, const TiffFields &f, Image &image) {
    // With one sample per pixel separate planes and contiguous data are the same, so the planar
    // tag is then ignored.
    const bool contiguous = f.planar == PLANARCONFIG_CONTIG || f.spp == 1;
    const bool plain = contiguous && f.sampleFormat == SAMPLEFORMAT_UINT;
    const bool grayDepth = f.bps == 1 || f.bps == 2 || f.bps == 4 || f.bps == 8 || f.bps == 16;
    const bool wide = f.bps == 8 || f.bps == 16;
    Outcome r;
    if (plain && f.spp == 1 && grayDepth &&
        (f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE ||
         (f.photometric == PHOTOMETRIC_PALETTE && f.bps <= 8))) {
        r = readGrayOrPalette(name, t, f, image);
    } else if (plain && wide &&
               ((f.photometric == PHOTOMETRIC_RGB && f.spp >= 3) ||
                ((f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE) && f.spp == 2) ||
                (f.photometric == PHOTOMETRIC_SEPARATED && f.inkSet == INKSET_CMYK && f.spp >= 4))) {
        r = readColour(name, t, f, image);
    } else {
        // Has no test of its own here: a page libtiff cannot convert is refused inside, with
        // libtiff's reason.
        r = readThroughRgba(name, t, f, image);
    }
    if (!r.ok()) return r;
    ImageMeta &m = image.meta;
    m.format = FileFormat::Tiff;
    m.orientation = f.orientation;
    m.fileOrientation = f.fileOrientation;
    // Nonzero only for 5 to 8, where rows and columns still have to be exchanged after reading; 1
    // to 4 are already undone.
    m.pendingOrientation = f.fileOrientation > ORIENTATION_BOTLEFT ? f.fileOrientation : 0;
    m.tiffCompression = f.compression;
    m.readBits = image.bits();
    m.file = {f.bps, f.spp, modelName(f), compressionName(f.compression)};
    float rx = 0, ry = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &ry) && unit != RESUNIT_NONE &&
        rx > 0 && ry > 0) {
        // Resolution per centimetre becomes per inch: 200 per centimetre is 508 dpi. An absent,
        // zero or negative value, or no unit, leaves the dpi fields untouched.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        m.dpiX = rx * scale;
        m.dpiY = ry * scale;
    }
    return Outcome::success();
}

}  // namespace

namespace {

// Opens the TIFF at fd (a regular file) with libtiff's allocation limit.
Outcome openTiff(const std::string &name, int fd, uint64_t &fileSize, TiffCloser &closer) {
    startTiffCall();
    struct stat st {};
    // Only a regular file has a length that checkStrips and pageDirectories can measure offsets
    // and counts against.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Outcome::failed(about(name, "not a readable TIFF"));
    fileSize = static_cast<uint64_t>(st.st_size);
    // Freed on return while the handle lives on, which works because libtiff copies the settings
    // when it opens the file.
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return Outcome::failed(about(name, "not enough memory for the image"));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxBlockBytes));
    // The handle gets its own descriptor, so closing it leaves the caller's open. The two share
    // one file position, however, so the caller's moves as well.
    const int own = dup(fd);
    if (own < 0 || lseek(own, 0, SEEK_SET) != 0) {
        if (own >= 0) close(own);
        return Outcome::failed(about(name, "not a readable TIFF"));
    }
    // The m turns off memory mapping, so libtiff reads through the descriptor; with a mapping, a
    // file shortened during the read could raise a signal instead of a read error.
    closer.t = TIFFFdOpenExt(own, name.c_str(), "rm", options.get());
    if (closer.t == nullptr) {
        // libtiff leaves the descriptor open when it fails, and the closer holds null, so nothing
        // else would close it.
        close(own);
        return Outcome::failed(about(name, "not a readable TIFF: " + libtiffSays()));
    }
    return Outcome::success();
}

// The directories that are pages: all but reduced-resolution copies
// (thumbnails and previews).
Outcome pageDirectories(const std::string &name, TIFF *t, uint64_t fileSize, std::vector<tdir_t> &dirs) {
    const tdir_t count = TIFFNumberOfDirectories(t);
    if (count == 0) return Outcome::failed(about(name, "not a readable TIFF: no pages"));
    // Each directory takes at least 18 bytes, so 100 directories claimed in a file of under 1800
    // bytes are refused before any is visited.
    if (uint64_t{count} * kSmallestDirectory > fileSize) {
        return corrupt(name, std::to_string(count) + " directories cannot fit in " + std::to_string(fileSize) + " bytes");
    }
    dirs.clear();
    for (tdir_t d = 0; d < count; ++d) {
        // The loop leaves the handle on the last directory, so a caller must select one before
        // reading tags or pixels.
        if (!TIFFSetDirectory(t, d)) return corrupt(name, "directory " + std::to_string(d + 1) + ": " + libtiffSays());
        uint32_t kind = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_SUBFILETYPE, &kind);
        // A lone directory counts as a page even when it is marked as reduced.
        if ((kind & FILETYPE_REDUCEDIMAGE) == 0 || (count == 1)) dirs.push_back(d);
    }
    // If all directories are marked as reduced copies, the first serves as the only page.
    if (dirs.empty()) dirs.push_back(0);
    return Outcome::success();
}

}  // namespace

// Visits the directories without decoding pixels, by the same rule readTiffPages uses, so the
// numbers 1 to count are those it accepts. On failure count is 0.
Outcome countTiffPages(const std::string &name, int fd, int &count) {
    count = 0;
    uint64_t fileSize = 0;
    TiffCloser closer{nullptr};
    Outcome r = openTiff(name, fd, fileSize, closer);
    std::vector<tdir_t> dirs;
    if (r.ok()) r = pageDirectories(name, closer.t, fileSize, dirs);
    if (r.ok()) count = static_cast<int>(dirs.size());
    return r;
}

// Reads the pages in the order of selected, numbered from 1; an empty list means all of them. A
// number given twice is decoded twice and counts twice towards the pixel limit. On failure pages
// is left empty.
Outcome readTiffPages(const std::string &name, int fd, const std::vector<int> &selected,
                      std::vector<Image> &pages) {
    pages.clear();
    uint64_t fileSize = 0;
    TiffCloser closer{nullptr};
    Outcome opened = openTiff(name, fd, fileSize, closer);
    if (!opened.ok()) return opened;
    TIFF *t = closer.t;
    std::vector<tdir_t> dirs;
    opened = pageDirectories(name, t, fileSize, dirs);
    if (!opened.ok()) return opened;
    const size_t count = dirs.size();
    std::vector<int> wanted = selected;
    if (wanted.empty()) {
        for (int p = 1; p <= static_cast<int>(count); ++p) wanted.push_back(p);
    }
    for (int p : wanted) {
        if (p < 1 || p > static_cast<int>(count)) {
            return Outcome::failed(about(name, "has no page " + std::to_string(p) + " (it has " + std::to_string(count) + ")"));
        }
    }
    // Every wanted page's tags and strips first, and their pixels together
    // within bounds, before any bitmap is made.
    auto pageName = [&](int p) { return count > 1 ? name + " page " + std::to_string(p) : name; };
    uint64_t pixels = 0;
    for (int p : wanted) {
        if (!TIFFSetDirectory(t, dirs[static_cast<size_t>(p - 1)])) return corrupt(pageName(p), libtiffSays());
        TiffFields f;
        Outcome r = readFields(pageName(p), t, fileSize, f);
        if (!r.ok()) return r;
        // The running total is checked after each page, so it cannot overflow 64 bits. Pages of
        // 10,000 by 10,000 pixels fit 42 times under the limit of 4,294,967,296; the 43rd is
        // refused.
        pixels += uint64_t{f.width} * f.height;
        if (pixels > kMaxFilePixels) {
            return Outcome::failed(about(name, "its pages hold more than " + std::to_string(kMaxFilePixels) +
                                                   " pixels together, more than the tool takes on"));
        }
    }
    pages.resize(wanted.size());
    // The tags' arrays live with the current directory: read them again.
    for (size_t i = 0; i < wanted.size(); ++i) {
        TiffFields f;
        Outcome r = TIFFSetDirectory(t, dirs[static_cast<size_t>(wanted[i] - 1)])
                        ? readFields(pageName(wanted[i]), t, fileSize, f)
                        : corrupt(pageName(wanted[i]), libtiffSays());
        if (r.ok()) r = readPage(pageName(wanted[i]), t, f, pages[i]);
        if (!r.ok()) {
            // Drops the pages already decoded, so the caller gets all the requested pages or none.
            pages.clear();
            return r;
        }
        // The number of real pages, without thumbnails, and not the number selected.
        pages[i].meta.pages = static_cast<int>(count);
        pages[i].meta.page = wanted[i];
    }
    return Outcome::success();
}

}  // namespace qxtool
