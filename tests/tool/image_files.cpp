// libpng and libtiff at their plainest, for making test inputs and looking at
// the tool's outputs independently of the tool's own file code.
#include "image_files.h"

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <random>

namespace tooltest {
namespace {

extern "C" void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void pngQuiet(png_structp, png_const_charp) {}

bool pngWriteAll(png_structp png, png_infop info, const PngFile *p, png_color *palette, FILE *f) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p->width), static_cast<png_uint_32>(p->height),
                 p->depth, p->colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (p->colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, static_cast<int>(p->palette.size()));
    }
    png_write_info(png, info);
    for (const auto &row : p->rows) png_write_row(png, row.data());
    png_write_end(png, info);
    return true;
}

bool pngReadAll(png_structp png, png_infop info, PngFile *p, FILE *f) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    p->width = static_cast<int>(png_get_image_width(png, info));
    p->height = static_cast<int>(png_get_image_height(png, info));
    p->depth = png_get_bit_depth(png, info);
    p->colorType = png_get_color_type(png, info);
    png_colorp plte = nullptr;
    int n = 0;
    p->palette.clear();
    if (png_get_PLTE(png, info, &plte, &n)) {
        for (int i = 0; i < n; ++i) p->palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
    }
    p->rows.assign(static_cast<size_t>(p->height), std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto &row : p->rows) png_read_row(png, row.data(), nullptr);
    png_read_end(png, info);
    return true;
}

}  // namespace

size_t PngFile::channels() const {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

size_t PngFile::rowBytes() const { return (static_cast<size_t>(width) * depth * channels() + 7) / 8; }

uint32_t PngFile::sample(int x, int y, int channel) const {
    const auto &row = rows[static_cast<size_t>(y)];
    const size_t index = static_cast<size_t>(x) * channels() + static_cast<size_t>(channel);
    if (depth == 16) return (uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
    if (depth == 8) return row[index];
    const size_t bit = index * static_cast<size_t>(depth);
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

Rgb PngFile::color(int x, int y) const {
    auto byte = [&](int c) { return static_cast<uint8_t>(depth == 16 ? sample(x, y, c) >> 8 : sample(x, y, c)); };
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const uint32_t i = sample(x, y, 0);
        return i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const uint32_t v = depth >= 8 ? byte(0) : sample(x, y, 0) * 255 / ((1u << depth) - 1);
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
    }
    default: return {byte(0), byte(1), byte(2)};
    }
}

bool writePng(const std::string &path, const PngFile &p) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    png_infop info = png_create_info_struct(png);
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

bool writeTiffPage(TIFF *tif, const TiffFile &t) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.compression == COMPRESSION_CCITTFAX4 ? t.height : 4u);
    if (!t.map.empty()) {
        const size_t n = t.map.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, t.map.data(), t.map.data() + n, t.map.data() + 2 * n);
    }
    bool ok = true;
    for (uint32_t r = 0; r < t.height && ok; ++r) {
        std::vector<uint8_t> row = t.rows[r];
        ok = TIFFWriteScanline(tif, row.data(), r, 0) >= 0;
    }
    return ok && TIFFWriteDirectory(tif);
}

}  // namespace

bool writeTiffPages(const std::string &path, const std::vector<TiffFile> &pages) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    bool ok = true;
    for (const TiffFile &t : pages) ok = ok && writeTiffPage(tif, t);
    TIFFClose(tif);
    return ok;
}

bool writeTiff(const std::string &path, const TiffFile &t) { return writeTiffPages(path, {t}); }

bool readTiff(const std::string &path, TiffFile &t) {
    TIFFSetWarningHandler(nullptr);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &t.orientation);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    t.map.clear();
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        const size_t n = size_t{1} << t.bps;
        t.map.insert(t.map.end(), r, r + n);
        t.map.insert(t.map.end(), g, g + n);
        t.map.insert(t.map.end(), b, b + n);
    }
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    t.rows.clear();
    bool ok = true;
    for (uint32_t y = 0; y < t.height && ok; ++y) {
        ok = TIFFReadScanline(tif, line.data(), y, 0) >= 0;
        t.rows.emplace_back(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(t.rowBytes()));
    }
    TIFFClose(tif);
    return ok;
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
        const int n = paletteCount > 0 ? paletteCount : 1 << depth;
        for (int i = 0; i < n; ++i) {
            p.palette.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
        }
        values = static_cast<uint32_t>(n);
    }
    const size_t bytes = p.rowBytes();
    for (int y = 0; y < height; ++y) {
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
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << (8 - depth - bit % 8)));
                }
            }
        }
        p.rows.push_back(row);
    }
    return p;
}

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
