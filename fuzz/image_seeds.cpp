// Seed images for fuzz_image_readers: small PNG, TIFF, JPEG and PNM files
// of every depth the tool writes (through the tool's own writers), plus a
// few forms it never writes, made with libpng, libtiff and libjpeg or by
// hand.
// O(pixels) per file; the images are a few hundred pixels.
#include "image_seeds.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "io/formats.h"
#include "io/image.h"
#include "sample/page.h"

namespace qxfuzz {
namespace {

// Both sides are odd, so rows at 1, 2 and 4 bits end inside a byte and 16-pixel tiles overhang the
// right and bottom edges.
constexpr int32_t kWidth = 23, kHeight = 17;

// The sum wraps to a byte: x 22, y 16, c 2 gives 242 + 112 + 170 + 0 = 524, stored as 12. Callers
// mostly pass a byte index as x, not a pixel column, so the pattern does not depend on the depth.
uint8_t sample(int32_t x, int32_t y, int c) {
    return static_cast<uint8_t>(x * 11 + y * 7 + c * 85 + ((x * y) & 15));
}

// Fills every displayed row with a pattern of stored values for its depth.
void paint(qxtool::Image &image) {
    std::vector<uint8_t> row(static_cast<size_t>(image.rowBytes()));
    for (int32_t y = 0; y < image.height(); ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = sample(int32_t(i), y, 0);
        image.writeRow(y, row.data(), static_cast<uint32_t>(row.size()));
    }
}

// Builds four-byte palette entries with the last byte zero. For n = 0 the result is empty, which
// makeKind turns into a null palette pointer.
std::vector<uint8_t> colours(int n) {
    std::vector<uint8_t> e;
    for (int i = 0; i < n; ++i) {
        e.push_back(sample(i, 1, 0));
        e.push_back(sample(i, 2, 1));
        e.push_back(sample(i, 3, 2));
        e.push_back(0);
    }
    return e;
}

struct Kind {
    const char *name;
    int bits;      // as for Image::make (0 = 8-bit gray)
    int palette;   // 0 none, -1 gray ramp, else colour entries
    int orientation;
};

// writeWithTool picks entries 0, 4 and 8 by position for its mixed TIFF, so inserting or moving a
// row changes that file. The names become part of the file names and must stay distinct.
const Kind kKinds[] = {
    {"bits1", 1, 2, 1},     {"ramp1", 1, -1, 1},   {"ramp2", 2, -1, 1},  {"pal4", 4, 16, 1},
    {"ramp4", 4, -1, 4},    {"gray8", 0, 0, 1},    {"pal8", 8, 200, 1},  {"pal5", 5, 20, 1},
    {"rgb16", 16, 0, 1},    {"rgb24", 24, 0, 3},   {"rgb32", 32, 0, 2},
};

const char *const kExtensions[] = {".png", ".tif", ".jpg", ".pnm", ".pbm", ".pgm", ".ppm"};

// Returns false when the image cannot be made, and the caller skips that kind. Painting comes
// after creation because the row size depends on the depth.
bool makeKind(const Kind &k, qxtool::Image &image) {
    int rc;
    if (k.palette < 0) {
        rc = image.makeGrayRamp(kWidth, kHeight, k.bits);
    } else {
        const std::vector<uint8_t> e = colours(k.palette);
        // The palette is passed in BGR order, so the first byte of each entry from colours is
        // blue.
        rc = image.make(kWidth, kHeight, k.bits, ZO_ORDER_BGR, e.empty() ? nullptr : e.data(),
                        static_cast<uint32_t>(k.palette));
    }
    if (rc != RC_SUCCESS) return false;
    paint(image);
    // This only records the orientation in the metadata; the painted rows are not turned.
    image.meta.orientation = k.orientation;
    image.meta.dpiX = image.meta.dpiY = 150;
    return true;
}

int writeWithTool(const std::string &dir) {
    int written = 0;
    qxtool::WriteOptions options;
    options.jpegQuality = 50;
    for (const Kind &k : kKinds) {
        qxtool::Image image;
        if (!makeKind(k, image)) continue;
        for (const char *ext : kExtensions) {
            // A depth and format pair that writeImage refuses is simply not counted, so a lower
            // total is not an error here.
            if (qxtool::writeImage(image, dir + "/tool_" + k.name + ext, options).ok()) ++written;
        }
    }
    qxtool::PageSpec spec;
    spec.width = 120;
    spec.height = 90;
    spec.specks = 15;
    qxtool::Image page;
    if (qxtool::makeSamplePage(spec, page) == RC_SUCCESS) {
        for (const char *ext : {".png", ".tif", ".pbm"})
            if (qxtool::writeImage(page, dir + std::string("/tool_page") + ext, options).ok()) ++written;
    }
    // Pages of mixed depths in one TIFF (1-bit G4, palette, RGB, the last
    // with an orientation tag that exchanges rows and columns).
    std::vector<qxtool::Image> pages(3);
    if (makeKind(kKinds[0], pages[0]) && makeKind(kKinds[4], pages[1]) && makeKind(kKinds[8], pages[2])) {
        // Orientation 6 is a quarter turn. It is set as pending on this page only, on top of the
        // orientation makeKind stored.
        pages[2].meta.pendingOrientation = 6;
        // The pointers refer to elements of pages, so that vector must not grow or shrink until
        // writePages returns.
        std::vector<const qxtool::Image *> all;
        for (const qxtool::Image &p : pages) all.push_back(&p);
        if (qxtool::writePages(all, dir + "/tool_pages.tif", options).ok()) ++written;
    }
    return written;
}

// The file is closed even after a short write because fclose stands first in the condition. Its
// result counts too, since buffered data may only fail to reach the disk at that point. Writing by
// size lets text hold zero bytes.
bool writeText(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// PNM forms the tool never writes: plain text, comments, 16-bit samples.
int writePnmByHand(const std::string &dir) {
    int written = 0;
    // The last row has no spaces between its digits, which plain PBM allows, so both spellings are
    // covered.
    written += writeText(dir + "/hand_p1.pbm", "P1\n# plain bitmap\n5 3\n1 0 1 0 1\n0 1 0 1 0\n11111\n");
    // The maximum of 1000 does not fit a byte, so samples need scaling, and the comment sits
    // between samples, not in the header.
    written += writeText(dir + "/hand_p2.pgm", "P2 4 2 1000\n0 250 500 1000\n# mid\n999 1 2 3\n");
    written += writeText(dir + "/hand_p3.ppm", "P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  9 9 9\n");
    std::string p5 = "P5\n3 2\n65535\n";
    for (int i = 0; i < 6; ++i) {
        // PNM stores 16-bit samples high byte first: i = 5 gives 200 and 250, the value 200 * 256
        // + 250 = 51450.
        p5 += static_cast<char>(i * 40);
        p5 += static_cast<char>(255 - i);
    }
    written += writeText(dir + "/hand_p5_16.pgm", p5);
    std::string p6 = "P6\n2 2 7\n";
    // The remainder keeps samples in 0..7, within the header's maximum of 7.
    for (int i = 0; i < 12; ++i) p6 += static_cast<char>(i % 8);
    written += writeText(dir + "/hand_p6_7.ppm", p6);
    return written;
}

// PNG forms the tool never writes: 16-bit samples, alpha, interlacing.
bool writePng(const std::string &path, int colorType, int depth, bool interlaced) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so later failures also end in the
    // cleanup below. The null test comes first because the jump buffer belongs to a valid png
    // structure.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    std::vector<uint8_t> rows(size_t(kHeight) * kWidth * channels * (depth / 8));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = sample(int32_t(i % 97), int32_t(i / 97), 1);
    // png_write_image runs the Adam7 passes itself and visits rows repeatedly, so it needs the
    // whole image in memory with a pointer to each row.
    std::vector<png_bytep> pointers(kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        pointers[y] = rows.data() + size_t(y) * kWidth * channels * (depth / 8);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

int writePngByLibrary(const std::string &dir) {
    int written = 0;
    written += writePng(dir + "/lib_rgba16_interlaced.png", PNG_COLOR_TYPE_RGBA, 16, true);
    written += writePng(dir + "/lib_gray_alpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false);
    written += writePng(dir + "/lib_gray16.png", PNG_COLOR_TYPE_GRAY, 16, false);
    written += writePng(dir + "/lib_rgb_interlaced.png", PNG_COLOR_TYPE_RGB, 8, true);
    return written;
}

// TIFF forms the tool never writes: 16-bit min-is-white, tiles, separate
// planes, two pages.
bool writeTiff(const std::string &path, uint16_t bits, uint16_t samples, uint16_t photometric,
               bool tiled, bool separate, int pages) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    bool ok = true;
    for (int page = 0; page < pages && ok; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
        // RGB accounts for three samples, so the fourth has to be declared, here as premultiplied
        // alpha.
        if (samples == 4) {
            const uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // With separate planes a scanline carries one sample per pixel, so the row buffer shrinks
        // to match.
        const size_t perPixel = separate ? 1 : samples;
        if (tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
            // The tile size is computed from the tags, so they must be set first: 16 x 16 x 3 =
            // 768 bytes for the RGB file. An image of 23 x 17 takes four tiles, all with the same
            // bytes.
            std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
            for (size_t i = 0; i < tile.size(); ++i) tile[i] = sample(int32_t(i % 51), page, 2);
            for (uint32_t y = 0; y < uint32_t(kHeight) && ok; y += 16)
                for (uint32_t x = 0; x < uint32_t(kWidth) && ok; x += 16)
                    ok = TIFFWriteTile(t, tile.data(), x, y, 0, 0) >= 0;
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5u);
            // The extra byte covers the division rounding down: 23 pixels at 4 bits are 92 bits,
            // 11 whole bytes, but the scanline needs 12.
            std::vector<uint8_t> row(size_t(kWidth) * perPixel * bits / 8 + 1);
            // Separate planes are written one after another, each from row 0 to the last, so rows
            // reach the compressor in order within each strip. Contiguous data passes once with s
            // = 0.
            for (uint16_t s = 0; s < (separate ? samples : 1); ++s)
                for (int32_t y = 0; y < kHeight && ok; ++y) {
                    for (size_t i = 0; i < row.size(); ++i) row[i] = sample(int32_t(i), y, s);
                    ok = TIFFWriteScanline(t, row.data(), uint32_t(y), s) >= 0;
                }
        }
        ok = ok && TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return ok;
}

int writeTiffByLibrary(const std::string &dir) {
    int written = 0;
    written += writeTiff(dir + "/lib_gray16_white.tif", 16, 1, PHOTOMETRIC_MINISWHITE, false, false, 1);
    written += writeTiff(dir + "/lib_rgb_tiled.tif", 8, 3, PHOTOMETRIC_RGB, true, false, 1);
    written += writeTiff(dir + "/lib_rgba_separate.tif", 8, 4, PHOTOMETRIC_RGB, false, true, 1);
    written += writeTiff(dir + "/lib_gray4_pages.tif", 4, 1, PHOTOMETRIC_MINISBLACK, false, false, 2);
    written += writeTiff(dir + "/lib_gray2_white.tif", 2, 1, PHOTOMETRIC_MINISWHITE, false, false, 1);
    return written;
}

// A four-channel (CMYK, stored inverted as Adobe writes it) JPEG, which the
// tool reads but never writes. libjpeg's default error handler exits, which
// is acceptable for a seed writer run by the build.
bool writeCmykJpeg(const std::string &path, int orientation) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so it has to be set before this call.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (orientation > 0) {
        // EXIF: "Exif\0\0", a little-endian TIFF header, IFD0 with the orientation.
        const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                1, 0, 0, 0, static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
        // The marker must go after jpeg_start_compress and before the first scanline. The IFD
        // entry is tag 0x0112, type 3 (SHORT), count 1, with the value in its first two bytes.
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    std::vector<uint8_t> row(size_t(kWidth) * 4);
    while (c.next_scanline < c.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = sample(int32_t(i), int32_t(c.next_scanline), 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

}  // namespace

int writeImageSeeds(const std::string &dir) {
    // Silences libtiff warnings for the whole process; its error handler stays in place.
    TIFFSetWarningHandler(nullptr);
    // The operands may run in any order, which is harmless because the tool_, hand_ and lib_ file
    // names do not overlap. The bool results count as 0 or 1.
    return writeWithTool(dir) + writePnmByHand(dir) + writePngByLibrary(dir) + writeTiffByLibrary(dir) +
           writeCmykJpeg(dir + "/lib_cmyk.jpg", 0) + writeCmykJpeg(dir + "/lib_cmyk_exif6.jpg", 6);
}

}  // namespace qxfuzz
