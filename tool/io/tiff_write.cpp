// TIFF output through libtiff, one directory per page: 1-bit gray as CCITT
// G4 (or the bilevel compression the page was read with), gray, palette and
// RGB(A) as LZW (or the lossless compression the page came with).
// O(pixels); the hot loops are libtiff's encoders and the row forms.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/row_forms.h"
#include "io/tiff_common.h"

namespace qxtool {
namespace {

// Writes images as the pages of one TIFF through libtiff. The page writer first picks a row form,
// photometric and compression, then sets the tags, since libtiff fixes the layout at the first
// scanline, and last copies the rows out one at a time. The two predicates decide whether the
// codec a page was read with may be used again. Pages go out in order on a duplicate of the
// caller's descriptor, and the first failure ends the run.
bool keptBilevel(int c) {
    return c == COMPRESSION_NONE || c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4 ||
           c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE || c == COMPRESSION_PACKBITS;
}
// Fax codecs are absent because they code only 1-bit data; a codec not listed, such as JPEG,
// leaves the page with LZW.
bool keptLossless(int c) {
    return c == COMPRESSION_NONE || c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE ||
           c == COMPRESSION_DEFLATE || c == COMPRESSION_PACKBITS;
}

// One directory: tags from the image's depth, palette and what the file it
// came from said, then every row in file order.
Outcome writePage(const Image &image, const std::string &path, TIFF *t, int index, int count) {
    const int32_t w = image.width(), h = image.height(), bits = image.bits();
    const bool tiffDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    RowForms forms(image);
    enum class Rows { Stored, Gray, Indices, Rgb, Rgba } rows = Rows::Rgb;
    uint16_t photometric = PHOTOMETRIC_RGB, bps = 8, spp = 3;
    uint16_t compression = COMPRESSION_LZW;
    // The source codec is reused only while the depth is unchanged: a G4 page since converted to 8
    // bits falls back to LZW.
    const bool sameDepth = image.meta.format == FileFormat::Tiff && image.meta.readBits == bits;
    std::vector<uint16_t> map;
    if (bits <= 8) {
        const int kind = image.grayKind();
        spp = 1;
        // Gray rows at a TIFF depth pass through unconverted; the photometric alone tells readers
        // whether 0 is black or white.
        if (tiffDepth && (kind == 1 || kind == 2)) {
            photometric = kind == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
            bps = static_cast<uint16_t>(bits);
            rows = Rows::Stored;
            if (bits == 1) compression = COMPRESSION_CCITTFAX4;
            if (bits == 1 && sameDepth && keptBilevel(image.meta.tiffCompression))
                compression = static_cast<uint16_t>(image.meta.tiffCompression);
        } else if (image.meta.grayFile && grayPalette(image, forms.entries())) {
            // A gray file whose palette an operation changed is still gray.
            photometric = PHOTOMETRIC_MINISBLACK;
            rows = Rows::Gray;
        } else {
            photometric = PHOTOMETRIC_PALETTE;
            // A depth TIFF lacks is widened to one index byte per pixel, so 5 bits gives bps 8 and
            // a 256-entry map.
            bps = static_cast<uint16_t>(tiffDepth ? bits : 8);
            rows = tiffDepth ? Rows::Stored : Rows::Indices;
            // The map holds all reds, then all greens, then all blues, 2^bps of each: at 4 bits n
            // is 16 and blue starts at 32.
            const uint32_t n = 1u << bps;
            map.assign(3 * n, 0);
            const PaletteEntries &e = forms.entries();
            for (uint32_t i = 0; i < n && i < 256; ++i) {
                // Entries are four bytes with blue first. Multiplying by 257 spreads 8 bits over
                // 16, so 255 becomes 65535 and 128 becomes 32896.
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
    // Testing for LZW keeps a bilevel codec chosen above from being replaced.
    if (compression == COMPRESSION_LZW && sameDepth && keptLossless(image.meta.tiffCompression))
        compression = static_cast<uint16_t>(image.meta.tiffCompression);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // A kept orientation tag (5..8, or EXIF) goes out with the rows as they are.
    const int pending = image.meta.pendingOrientation;
    // With a pending orientation the tag carries it and rows stay in place; otherwise rows are
    // rearranged below to suit the tag.
    const int orientation = pending != 0 ? 1 : image.meta.orientation;
    TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(pending != 0 ? pending : orientation));
    if (count > 1) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(index), static_cast<uint16_t>(count));
    }
    if (spp == 4) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        const uint32_t n = 1u << bps;
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    // Differencing neighbours helps smooth samples but not palette indices. The predictor tag
    // belongs to the codec, so compression must be set before it.
    if ((compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE) &&
        photometric != PHOTOMETRIC_PALETTE && bps == 8) {
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    if (image.meta.dpiX > 0 && image.meta.dpiY > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(image.meta.dpiX));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(image.meta.dpiY));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // Bilevel pages go in a single strip. The default size for others is worked out from the
    // width, depth and sample tags, which must already be set.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bits == 1 && bps == 1
                                              ? static_cast<uint32_t>(h)
                                              : TIFFDefaultStripSize(t, 0));

    const int32_t pixelBits = rows == Rows::Stored                          ? bits
                              : rows == Rows::Indices || rows == Rows::Gray ? 8
                              : rows == Rows::Rgb                           ? 24
                                                                            : 32;
    // Rounds up to whole bytes: 10 pixels at 1 bit take 2.
    const size_t lineBytes = (static_cast<size_t>(w) * static_cast<size_t>(pixelBits) + 7) / 8;
    std::vector<uint8_t> line(lineBytes + 16);
    for (int32_t r = 0; r < h; ++r) {
        // Here r counts rows in the file and y is the image row that belongs there.
        const int32_t y = displayRow(orientation, r, h);
        const uint8_t *bytes = rows == Rows::Stored    ? forms.stored(y)
                               : rows == Rows::Gray    ? forms.gray(y)
                               : rows == Rows::Indices ? forms.indices(y)
                               : rows == Rows::Rgb     ? forms.rgb(y)
                                                       : forms.rgba(y);
        // Works on a copy because mirroring, and libtiff's predictor, change the buffer in place.
        std::memcpy(line.data(), bytes, lineBytes);
        if (mirrored(orientation)) mirrorRow(line.data(), w, pixelBits);
        if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(r), 0) < 0) {
            return Outcome::failed(about(path, "cannot write TIFF: " + libtiffSays()));
        }
    }
    // Row failures are checked once, before the directory is written, so a page with unreadable
    // rows is reported as failed.
    if (!forms.ok()) return Outcome::failed(about(path, "the image's rows could not be read"));
    // Ends this page and resets libtiff's tags, which is why each page sets all of its own.
    if (!TIFFWriteDirectory(t)) return Outcome::failed(about(path, "cannot write TIFF: " + libtiffSays()));
    return Outcome::success();
}

}  // namespace

Outcome writeTiffPages(const std::vector<const Image *> &pages, const std::string &path, int fd,
                       const std::string &tempPath) {
    startTiffCall();
    // TIFFClose also closes the descriptor it was given, so libtiff gets a duplicate and the
    // caller's fd stays open.
    const int own = dup(fd);
    if (own < 0) return Outcome::failed(about(path, "cannot write TIFF"));
    TiffCloser closer{TIFFFdOpen(own, tempPath.c_str(), "w")};
    TIFF *t = closer.t;
    if (t == nullptr) {
        // A failed open does not take over the descriptor, so it is closed here.
        close(own);
        return Outcome::failed(about(path, "cannot write TIFF: " + libtiffSays()));
    }
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
        Outcome r = writePage(*pages[static_cast<size_t>(i)], path, t, i, count);
        if (!r.ok()) return r;
    }
    // Flushed explicitly because TIFFClose returns no status, and a late write error would go
    // unnoticed.
    if (!TIFFFlush(t)) return Outcome::failed(about(path, "cannot write TIFF: " + libtiffSays()));
    return Outcome::success();
}

// With a count of 1 the page-number tags are left out.
Outcome writeTiff(const Image &image, const std::string &path, int fd, const std::string &tempPath) {
    return writeTiffPages({&image}, path, fd, tempPath);
}

}  // namespace qxtool
