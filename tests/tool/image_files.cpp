// libpng, libtiff and libjpeg at their plainest, for making test inputs and looking at
// the tool's outputs independently of the tool's own file code.
#include "image_files.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <random>

#include <jpeglib.h>

namespace tooltest {
namespace {

// libpng expects its error callback not to return. The jump lands in the setjmp of pngWriteAll or
// pngReadAll, which then return false.
extern "C" void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped, so a file that libpng merely warns about still counts as a success.
extern "C" void pngQuiet(png_structp, png_const_charp) {}

// The caller creates and releases png, info, palette and f. A libpng error jumps out of the middle
// of this function, so nothing that needs cleaning up may be created here.
bool pngWriteAll(png_structp png, png_infop info, const PngFile *p, png_color *palette, FILE *f) {
    // The jump target has to be set before the first libpng call below that can fail. After an
    // error control comes back here with a non-zero value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p->width), static_cast<png_uint_32>(p->height),
                 p->depth, p->colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes it out ahead of the image
    // data.
    if (p->colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, static_cast<int>(p->palette.size()));
    }
    png_write_info(png, info);
    // libpng gets a bare pointer, so each row must hold at least rowBytes() bytes. No
    // transformation is set, so the bytes must already be packed the way PNG stores them, 16-bit
    // samples high byte first.
    for (const auto &row : p->rows) png_write_row(png, row.data());
    png_write_end(png, info);
    return true;
}

// Requests no transformations, so the rows keep the file's own depth, packing and byte order,
// which is what PngFile::sample expects. After a failure p may be partly filled.
bool pngReadAll(png_structp png, png_infop info, PngFile *p, FILE *f) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    p->width = static_cast<int>(png_get_image_width(png, info));
    p->height = static_cast<int>(png_get_image_height(png, info));
    p->depth = png_get_bit_depth(png, info);
    p->colorType = png_get_color_type(png, info);
    // The array belongs to libpng and lives no longer than info, hence the copy into p->palette.
    png_colorp plte = nullptr;
    int n = 0;
    p->palette.clear();
    if (png_get_PLTE(png, info, &plte, &n)) {
        for (int i = 0; i < n; ++i) p->palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
    }
    // The row size is known once png_read_info has parsed the header. All rows are allocated
    // before the first is read.
    p->rows.assign(static_cast<size_t>(p->height), std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto &row : p->rows) png_read_row(png, row.data(), nullptr);
    // Reads on through the chunks after the image data, so damage at the end of the file also
    // makes the read fail.
    png_read_end(png, info);
    return true;
}

}  // namespace

size_t PngFile::channels() const {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    // Gray and palette pictures both land here, a palette pixel being a single index.
    default: return 1;
    }
}

// Rounds up to whole bytes: 5 gray pixels of depth 2 take 10 bits, and (10 + 7) / 8 gives 2 bytes.
size_t PngFile::rowBytes() const { return (static_cast<size_t>(width) * depth * channels() + 7) / 8; }

// Nothing is range-checked: x, y and channel must lie inside the picture, and rows must be filled
// to match width, depth and colorType.
uint32_t PngFile::sample(int x, int y, int channel) const {
    const auto &row = rows[static_cast<size_t>(y)];
    const size_t index = static_cast<size_t>(x) * channels() + static_cast<size_t>(channel);
    // The high byte comes first, so the bytes 0x12 0x34 give 0x1234.
    if (depth == 16) return (uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
    if (depth == 8) return row[index];
    const size_t bit = index * static_cast<size_t>(depth);
    // The leftmost sample sits in the highest bits. With depth 2, sample 5 starts at bit 10, which
    // is byte 1 shifted right by 8 - 2 - 2 = 4 and masked with 3.
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// Brings every colour type to 8-bit RGB, which lets sameColors compare pictures stored
// differently. Alpha takes no part in the result.
Rgb PngFile::color(int x, int y) const {
    auto byte = [&](int c) { return static_cast<uint8_t>(depth == 16 ? sample(x, y, c) >> 8 : sample(x, y, c)); };
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const uint32_t i = sample(x, y, 0);
        // An index past the end of the palette gives black instead of reading outside the vector.
        return i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        // Depths below 8 are stretched to the full range: at depth 2 the value 2 becomes 2 * 255 /
        // 3 = 170, and the largest value becomes 255 at any depth.
        const uint32_t v = depth >= 8 ? byte(0) : sample(x, y, 0) * 255 / ((1u << depth) - 1);
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
    }
    default: return {byte(0), byte(1), byte(2)};
    }
}

// The file is created or truncated before libpng starts, so a failed write can leave an incomplete
// file at path.
bool writePng(const std::string &path, const PngFile &p) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    png_infop info = png_create_info_struct(png);
    // Built here rather than in pngWriteAll so that an error jump does not skip the vector's
    // destructor.
    std::vector<png_color> palette;
    for (const Rgb &c : p.palette) palette.push_back({c[0], c[1], c[2]});
    const bool ok = pngWriteAll(png, info, &p, palette.data(), f);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return ok;
}

bool readPng(const std::string &path, PngFile &p) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    png_infop info = png_create_info_struct(png);
    const bool ok = pngReadAll(png, info, &p, f);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

namespace {

// Sets the tags first, since libtiff lays out and codes the data by them, then writes the pixels
// as tiles, separate planes or strips. TIFFWriteDirectory finishes the page, and the next call on
// the same handle starts a new one.
bool writeTiffPage(TIFF *tif, const TiffFile &t) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (t.subfileType != 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, t.subfileType);
    if (t.dpi > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, t.dpi);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, t.dpi);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // tileHeight must be above 0 whenever tileWidth is, because it is the step of the row loop
    // below. TIFF wants both to be multiples of 16.
    if (t.tileWidth > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tileHeight);
    } else {
        // A Group 4 page goes into one strip whatever rowsPerStrip says. Otherwise a page of 10
        // rows with rowsPerStrip 4 gets strips of 4, 4 and 2 rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.compression == COMPRESSION_CCITTFAX4 ? t.height : t.rowsPerStrip);
    }
    // Two samples are taken as gray with alpha and four as RGB with alpha. The photometric test
    // keeps four-sample pages such as CMYK from having their last sample marked as alpha.
    if (t.spp == 2 || (t.spp == 4 && t.photometric == PHOTOMETRIC_RGB)) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The map is three runs one after another, so a 4-bit page has 48 entries and n is 16. libtiff
    // copies 1 << bps entries from each pointer, which is why BITSPERSAMPLE is set earlier and the
    // map must not be shorter.
    if (!t.map.empty()) {
        const size_t n = t.map.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, t.map.data(), t.map.data() + n, t.map.data() + 2 * n);
    }
    bool ok = true;
    if (t.tileWidth > 0) {
        // Tiles cut from the rows; bytes past the image stay zero.
        const size_t tileRow = static_cast<size_t>(t.tileWidth) * t.bps * t.spp / 8, line = t.rowBytes();
        std::vector<uint8_t> tile(tileRow * t.tileHeight);
        for (uint32_t y = 0; y < t.height && ok; y += t.tileHeight) {
            for (uint32_t x = 0; x < t.width && ok; x += t.tileWidth) {
                // One buffer serves all tiles, so without this a tile at the right or bottom edge
                // would carry pixels of the tile before it.
                std::fill(tile.begin(), tile.end(), 0);
                const size_t at = static_cast<size_t>(x) * t.bps * t.spp / 8;
                for (uint32_t i = 0; i < t.tileHeight && y + i < t.height; ++i) {
                    // Stops at the end of the image row. With 20 gray 8-bit pixels and tiles 16
                    // wide, the second tile starts at byte 16 and takes min(16, 20 - 16) = 4
                    // bytes.
                    std::copy_n(t.rows[y + i].begin() + static_cast<std::ptrdiff_t>(at), std::min(tileRow, line - at),
                                tile.begin() + static_cast<std::ptrdiff_t>(i * tileRow));
                }
                ok = TIFFWriteTile(tif, tile.data(), x, y, 0, 0) >= 0;
            }
        }
        return ok && TIFFWriteDirectory(tif);
    }
    if (t.separate) {
        std::vector<uint8_t> plane(t.width);
        // The planes are the outer loop, so each is written from top to bottom before the next
        // begins.
        for (uint16_t s = 0; s < t.spp && ok; ++s) {
            for (uint32_t r = 0; r < t.height && ok; ++r) {
                // The rows in memory stay interleaved even for separate planes. With 3 samples per
                // pixel, sample 1 of pixel 2 is byte 2 * 3 + 1 = 7.
                for (uint32_t x = 0; x < t.width; ++x) plane[x] = t.rows[r][static_cast<size_t>(x) * t.spp + s];
                ok = TIFFWriteScanline(tif, plane.data(), r, s) >= 0;
            }
        }
        return ok && TIFFWriteDirectory(tif);
    }
    for (uint32_t r = 0; r < t.height && ok; ++r) {
        // A copy, because TIFFWriteScanline takes a non-const buffer and some codecs change it in
        // place.
        std::vector<uint8_t> row = t.rows[r];
        ok = TIFFWriteScanline(tif, row.data(), r, 0) >= 0;
    }
    return ok && TIFFWriteDirectory(tif);
}

bool readTiffPage(TIFF *tif, TiffFile &t) {
    // Clears what an earlier read left, so a tag missing from this page keeps the default from
    // TiffFile.
    t = TiffFile{};
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    // The Defaulted calls fill in TIFF's own default for a missing tag. For BitsPerSample that is
    // 1, not the 8 a fresh TiffFile holds.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &t.orientation);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.dpi);
    // These will point into memory owned by tif, so the entries are copied into t.map in the run
    // order that writeTiffPage expects.
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        const size_t n = size_t{1} << t.bps;
        t.map.insert(t.map.end(), r, r + n);
        t.map.insert(t.map.end(), g, g + n);
        t.map.insert(t.map.end(), b, b + n);
    }
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    bool ok = true;
    for (uint32_t y = 0; y < t.height && ok; ++y) {
        // libtiff refuses scanline reads on a tiled page, so such a page is reported as a failure.
        ok = TIFFReadScanline(tif, line.data(), y, 0) >= 0;
        t.rows.emplace_back(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(t.rowBytes()));
    }
    return ok;
}

}  // namespace

bool writeTiffPages(const std::string &path, const std::vector<TiffFile> &pages) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    bool ok = true;
    // After a failed page the remaining ones are skipped, but the file is still closed below.
    for (const TiffFile &t : pages) ok = ok && writeTiffPage(tif, t);
    TIFFClose(tif);
    return ok;
}

bool writeTiff(const std::string &path, const TiffFile &t) { return writeTiffPages(path, {t}); }

bool readTiffPages(const std::string &path, std::vector<TiffFile> &pages) {
    // This setting is global to libtiff and stays in force after the function returns.
    TIFFSetWarningHandler(nullptr);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    pages.clear();
    bool ok = true;
    // TIFFOpen has already loaded the first page, so it is read before TIFFReadDirectory moves on.
    // That call returns 0 when there is no further page.
    do {
        pages.emplace_back();
        ok = readTiffPage(tif, pages.back());
    } while (ok && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return ok;
}

// Reads the whole file, so a bad later page fails the call too, and t is then left untouched. On
// success pages has at least one element, which front() relies on.
bool readTiff(const std::string &path, TiffFile &t) {
    std::vector<TiffFile> pages;
    if (!readTiffPages(path, pages)) return false;
    t = pages.front();
    return true;
}

namespace {

// base must stay the first member: libjpeg holds a pointer to it, and jpegFail casts that pointer
// back to the whole struct to reach jump.
struct JpegFail {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's standard handler, which would end the process.
extern "C" void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFail *>(cinfo->err)->jump, 1); }

bool jpegWriteAll(jpeg_compress_struct *c, JpegFail *e, FILE *f, int width, int height, int samples,
                  const std::vector<std::vector<uint8_t>> *rows, const std::vector<uint8_t> *exif) {
    // Set before jpeg_create_compress, which can already report an error through jump.
    if (setjmp(e->jump)) return false;
    jpeg_create_compress(c);
    jpeg_stdio_dest(c, f);
    c->image_width = static_cast<JDIMENSION>(width);
    c->image_height = static_cast<JDIMENSION>(height);
    c->input_components = samples;
    c->in_color_space = samples == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Derives its settings from in_color_space, so that comes first. The quality must follow, or
    // the defaults would overwrite it.
    jpeg_set_defaults(c);
    jpeg_set_quality(c, 90, TRUE);
    jpeg_start_compress(c, TRUE);
    // A marker has to go between jpeg_start_compress and the first scanline. A block too long for
    // one marker, above 65533 bytes, ends in jpegFail.
    if (!exif->empty()) jpeg_write_marker(c, JPEG_APP0 + 1, exif->data(), static_cast<unsigned>(exif->size()));
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>((*rows)[static_cast<size_t>(y)].data());
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return true;
}

}  // namespace

std::vector<uint8_t> exifOrientationBlock(int orientation, bool littleEndian) {
    // Keeps the low byte, which is enough for the EXIF orientations 1 to 8.
    const auto o = static_cast<uint8_t>(orientation);
    if (littleEndian) {
        return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                o, 0, 0, 0, 0, 0, 0, 0};
    }
    return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
            0, o, 0, 0, 0, 0, 0, 0};
}

bool writeJpeg(const std::string &path, int width, int height, int samples,
               const std::vector<std::vector<uint8_t>> &rows, const std::vector<uint8_t> &app1) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct c{};
    JpegFail e{};
    c.err = jpeg_std_error(&e.base);
    // Must follow jpeg_std_error, which fills in all handlers including this one.
    e.base.error_exit = jpegFail;
    const bool ok = jpegWriteAll(&c, &e, f, width, height, samples, &rows, &app1);
    jpeg_destroy_compress(&c);
    // fclose stands first so that it runs even when ok is false. A failure to flush the last bytes
    // also gives false.
    return std::fclose(f) == 0 && ok;
}

TiffFile randomTiff(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric, uint32_t seed) {
    TiffFile t;
    t.width = w;
    t.height = h;
    t.bps = bps;
    t.spp = spp;
    t.photometric = photometric;
    // The output of mt19937 is fixed by the C++ standard, so a seed gives the same rows on every
    // platform.
    std::mt19937 rng(seed);
    const size_t bytes = t.rowBytes(), bits = static_cast<size_t>(w) * bps * spp;
    for (uint32_t y = 0; y < h; ++y) {
        // The extra byte is drawn and then cut off by resize. It still uses up a random number, so
        // dropping it would change the later rows for a given seed.
        std::vector<uint8_t> row(bytes + 1);
        for (uint8_t &b : row) b = static_cast<uint8_t>(rng());
        // Clears the padding after the last pixel. With 10 bits per row, 0xFF00 >> 2 has the low
        // byte 0xC0, which keeps the two used bits.
        if (bits % 8) row[bytes - 1] = static_cast<uint8_t>(row[bytes - 1] & (0xFF00u >> (bits % 8)));
        row.resize(bytes);
        t.rows.push_back(row);
    }
    return t;
}

PngFile randomPng(int width, int height, int colorType, int depth, uint32_t seed, int paletteCount) {
    std::mt19937 rng(seed);
    PngFile p;
    p.width = width;
    p.height = height;
    p.colorType = colorType;
    p.depth = depth;
    uint32_t values = depth == 16 ? 65536 : 1u << depth;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // paletteCount must not exceed 1 << depth, or indices would no longer fit their bits.
        const int n = paletteCount > 0 ? paletteCount : 1 << depth;
        for (int i = 0; i < n; ++i) {
            p.palette.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
        }
        // Limits the indices drawn below to entries that exist.
        values = static_cast<uint32_t>(n);
    }
    const size_t bytes = p.rowBytes();
    for (int y = 0; y < height; ++y) {
        // Must start as zeros, because samples below 8 bits are or-ed in and the padding is left
        // as it is.
        std::vector<uint8_t> row(bytes, 0);
        for (int x = 0; x < width; ++x) {
            for (size_t c = 0; c < p.channels(); ++c) {
                const uint32_t v = rng() % values;
                const size_t index = static_cast<size_t>(x) * p.channels() + c;
                if (depth == 16) {
                    row[2 * index] = static_cast<uint8_t>(v >> 8);
                    row[2 * index + 1] = static_cast<uint8_t>(v);
                } else if (depth == 8) {
                    row[index] = static_cast<uint8_t>(v);
                } else {
                    const size_t bit = index * static_cast<size_t>(depth);
                    // The inverse of the shift in PngFile::sample. At depth 4, sample 3 starts at
                    // bit 12 and goes into byte 1 shifted by 0, its low half.
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << (8 - depth - bit % 8)));
                }
            }
        }
        p.rows.push_back(row);
    }
    return p;
}

// Compares the stored samples, alpha included, and returns an empty string when they match.
// Palette entries are not looked at, so equal indices pass even if their colours differ.
std::string samePixels(const PngFile &a, const PngFile &b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    if (a.colorType != b.colorType) {
        return "colour types differ: " + std::to_string(a.colorType) + " and " + std::to_string(b.colorType);
    }
    if (a.depth != b.depth) return "depths differ: " + std::to_string(a.depth) + " and " + std::to_string(b.depth);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            for (size_t c = 0; c < a.channels(); ++c) {
                if (a.sample(x, y, static_cast<int>(c)) != b.sample(x, y, static_cast<int>(c))) {
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
                }
            }
        }
    }
    return "";
}

// Compares what the pixels show, so a palette picture can match an RGB one and 1-bit white matches
// 8-bit 255. An empty string means no difference.
std::string sameColors(const PngFile &a, const PngFile &b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.color(x, y) != b.color(x, y)) {
                return "colour of " + std::to_string(x) + "," + std::to_string(y) + " differs";
            }
        }
    }
    return "";
}

}  // namespace tooltest
