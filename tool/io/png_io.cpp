// PNG through libpng: palette, gray 1/2/4/8/16, gray+alpha, RGB and RGBA,
// 16-bit samples reduced to 8, alpha kept as the 4th byte of 32-bit pixels.
// Written images are compressed whole by libdeflate, libpng writing the
// chunks around them. O(pixels); the hot loops are the per-row sample
// reductions, the row filters and the compressor.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "io/formats.h"
#include "io/png_deflate.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

// libpng reports errors by longjmp: the functions that call into it hold
// only plain locals, and every C++ object lives in their callers.
struct PngContext {
    char message[200];
};

extern "C" void pngError(png_structp png, png_const_charp msg) {
    auto *ctx = static_cast<PngContext *>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", msg);
    png_longjmp(png, 1);
}

extern "C" void pngWarning(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width, height;
    int depth, colorType, interlace;
    int paletteCount;
    uint8_t palette[1024];  // B, G, R, 0
    double dpiX, dpiY;
    size_t rowBytes;
};

bool readHeader(png_structp png, png_infop info, PngHeader *h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int filter = 0, compression = 0;
    png_get_IHDR(png, info, &h->width, &h->height, &h->depth, &h->colorType, &h->interlace,
                 &compression, &filter);
    h->paletteCount = 0;
    png_colorp plte = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &plte, &n) != 0 && plte != nullptr) {
        if (n > 256) n = 256;
        for (int i = 0; i < n; ++i) {
            h->palette[4 * i + 0] = plte[i].blue;
            h->palette[4 * i + 1] = plte[i].green;
            h->palette[4 * i + 2] = plte[i].red;
            h->palette[4 * i + 3] = 0;
        }
        h->paletteCount = n;
    }
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    h->dpiX = h->dpiY = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        h->dpiX = rx * 0.0254;
        h->dpiY = ry * 0.0254;
    }
    if (h->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// How the file's rows become bitmap rows.
struct PngLayout {
    int samples;       // per pixel in the file: 1 gray/index, 2 gray+alpha, 3, 4
    bool wide;         // 16-bit samples
    bool packedCopy;   // 1..8-bit gray or palette rows are copied as they are
};

// `count` bytes (at most the bitmap's row) into stored row y.
void putRow(const HeldRows &rows, size_t stride, int32_t y, const uint8_t *bytes, size_t count) {
    std::memcpy(rows.stored(y), bytes, count < stride ? count : stride);
}

// One file row to one bitmap row. scratch holds 4 bytes per pixel.
void storeRow(const PngLayout &l, const uint8_t *in, uint8_t *scratch, png_uint_32 width,
              size_t rowBytes, const HeldRows &rows, size_t stride, int32_t y) {
    if (l.packedCopy) {
        putRow(rows, stride, y, in, rowBytes);
        return;
    }
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(l.samples);
    uint8_t *s = scratch;
    if (l.wide) {
        for (size_t i = 0; i < n; ++i) s[i] = reduceSample((uint32_t{in[2 * i]} << 8) | in[2 * i + 1], 65535);
    } else {
        std::memcpy(s, in, n);
    }
    if (l.samples == 2) {  // gray + alpha becomes R, G, B, A
        for (png_uint_32 x = width; x-- > 0;) {
            const uint8_t g = s[2 * x], a = s[2 * x + 1];
            s[4 * x + 0] = g;
            s[4 * x + 1] = g;
            s[4 * x + 2] = g;
            s[4 * x + 3] = a;
        }
    }
    const size_t out = static_cast<size_t>(width) * (l.samples == 2 ? 4u : static_cast<size_t>(l.samples));
    putRow(rows, stride, y, s, out);
}

bool readRows(png_structp png, png_infop info, const PngHeader *h, const PngLayout *l,
              uint8_t *row, uint8_t *scratch, uint8_t **allRows, const HeldRows *rows, size_t stride) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (allRows != nullptr) {
        png_read_image(png, allRows);
        for (png_uint_32 y = 0; y < h->height; ++y) {
            storeRow(*l, allRows[y], scratch, h->width, h->rowBytes, *rows, stride, static_cast<int32_t>(y));
        }
    } else {
        for (png_uint_32 y = 0; y < h->height; ++y) {
            png_read_row(png, row, nullptr);
            storeRow(*l, row, scratch, h->width, h->rowBytes, *rows, stride, static_cast<int32_t>(y));
        }
    }
    png_read_end(png, info);
    return true;
}

struct PngWriteSpec {
    png_uint_32 width, height;
    int depth, colorType;
    int paletteCount;
    png_color palette[256];
    double dpiX, dpiY;
};

// Stored rows, stored rows with every bit inverted (a reversed gray ramp
// written as gray), intensities, one index per byte, or colour.
enum class PngRows { Stored, Inverted, Gray, Indices, Rgb, Rgba };

const uint8_t *rowOf(PngRows rows, RowForms *forms, int32_t y, uint8_t *scratch, size_t rowBytes) {
    const uint8_t *bytes = rows == PngRows::Stored || rows == PngRows::Inverted ? forms->stored(y)
                           : rows == PngRows::Gray                           ? forms->gray(y)
                           : rows == PngRows::Indices                        ? forms->indices(y)
                           : rows == PngRows::Rgb                            ? forms->rgb(y)
                                                                             : forms->rgba(y);
    if (rows == PngRows::Inverted) {
        for (size_t i = 0; i < rowBytes; ++i) scratch[i] = static_cast<uint8_t>(~bytes[i]);
        bytes = scratch;
    }
    return bytes;
}

// IHDR, PLTE and pHYs.
void writeHeader(png_structp png, png_infop info, const PngWriteSpec *s, FILE *file) {
    png_init_io(png, file);
    png_set_IHDR(png, info, s->width, s->height, s->depth, s->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s->colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, s->palette, s->paletteCount);
    if (s->dpiX > 0 && s->dpiY > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(s->dpiX / 0.0254 + 0.5),
                     static_cast<png_uint_32>(s->dpiY / 0.0254 + 0.5), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
}

// Row by row through libpng's own zlib stream.
bool writeAll(png_structp png, png_infop info, const PngWriteSpec *s, PngRows rows, int level,
              RowForms *forms, uint8_t *scratch, size_t rowBytes, FILE *file) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   pngFilterRule(s->colorType, s->depth) == PngFilterRule::None ? PNG_FILTER_NONE
                                                                                 : PNG_ALL_FILTERS);
    writeHeader(png, info, s, file);
    for (png_uint_32 y = 0; y < s->height; ++y) {
        png_write_row(png, rowOf(rows, forms, static_cast<int32_t>(y), scratch, rowBytes));
    }
    png_write_end(png, info);
    return true;
}

// The image data made beforehand (one zlib stream), in IDAT chunks of at
// most 1 MiB, then IEND.
bool writeCompressed(png_structp png, png_infop info, const PngWriteSpec *s, const uint8_t *data,
                     size_t size, FILE *file) {
    if (setjmp(png_jmpbuf(png))) return false;
    writeHeader(png, info, s, file);
    constexpr size_t kChunk = size_t{1} << 20;
    static const png_byte kIdat[5] = {'I', 'D', 'A', 'T', 0}, kIend[5] = {'I', 'E', 'N', 'D', 0};
    for (size_t at = 0; at < size; at += kChunk) {
        png_write_chunk(png, kIdat, data + at, size - at < kChunk ? size - at : kChunk);
    }
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
}

// The highest palette index any pixel uses (for palettes shorter than the depth).
uint32_t highestIndex(RowForms &forms, const Image &image) {
    uint32_t top = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t *ix = forms.indices(y);
        for (int32_t x = 0; x < image.width(); ++x) top = ix[x] > top ? ix[x] : top;
    }
    return top;
}

}  // namespace

Outcome readPng(const std::string &path, FILE *file, Image &image) {
    PngContext ctx{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Outcome::failed(about(path, "not enough memory to read PNG"));
    }
    struct Guard {
        png_structp *png;
        png_infop *info;
        ~Guard() { png_destroy_read_struct(png, info, nullptr); }
    } guard{&png, &info};
    png_init_io(png, file);
    // Every chunk's CRC, IDAT's included, is still checked; zlib's Adler-32 of
    // the same bytes again would be a quarter of the decoding time.
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif

    auto header = std::make_unique<PngHeader>();
    if (!readHeader(png, info, header.get())) {
        return Outcome::failed(about(path, std::string("not a readable PNG: ") + ctx.message));
    }
    const PngHeader &h = *header;
    Outcome size = checkImageSize(path, h.width, h.height);
    if (!size.ok()) return size;
    const int32_t w = static_cast<int32_t>(h.width), ht = static_cast<int32_t>(h.height);

    PngLayout layout{1, h.depth == 16, false};
    int rc = RC_SUCCESS;
    switch (h.colorType) {
    case PNG_COLOR_TYPE_PALETTE:
        if (h.paletteCount == 0) return Outcome::failed(about(path, "palette PNG without a palette"));
        layout.packedCopy = true;
        rc = image.make(w, ht, h.depth, ZO_ORDER_RGB, h.palette, static_cast<uint32_t>(h.paletteCount));
        break;
    case PNG_COLOR_TYPE_GRAY:
        if (h.depth < 8) {
            layout.packedCopy = true;
            rc = image.makeGrayRamp(w, ht, h.depth);
        } else {
            layout.packedCopy = h.depth == 8;
            rc = image.make(w, ht, 0, ZO_ORDER_RGB);
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        layout.samples = 2;
        rc = image.make(w, ht, 32, ZO_ORDER_RGB);
        break;
    case PNG_COLOR_TYPE_RGB:
        layout.samples = 3;
        rc = image.make(w, ht, 24, ZO_ORDER_RGB);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        layout.samples = 4;
        rc = image.make(w, ht, 32, ZO_ORDER_RGB);
        break;
    default: return Outcome::failed(about(path, "unsupported PNG colour type"));
    }
    if (rc != RC_SUCCESS) return makeFailure(path, rc);
    image.meta.format = FileFormat::Png;
    image.meta.grayFile = h.colorType == PNG_COLOR_TYPE_GRAY;
    image.meta.dpiX = h.dpiX;
    image.meta.dpiY = h.dpiY;
    {
        const int c = h.colorType;
        const int samples = c == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : c == PNG_COLOR_TYPE_RGB ? 3 : c == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
        const char *model = c == PNG_COLOR_TYPE_PALETTE ? "palette" : c == PNG_COLOR_TYPE_GRAY ? "gray"
                            : c == PNG_COLOR_TYPE_GRAY_ALPHA ? "gray+alpha" : c == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA";
        image.meta.file = {h.depth, samples, model, "Deflate"};
    }

    std::vector<uint8_t> row(h.rowBytes + 16), scratch(static_cast<size_t>(w) * 8 + 16);
    // Interlaced rows arrive in passes, so the whole image is held first
    // (zeroed: the passes leave the padding bits of packed rows as they were).
    std::unique_ptr<uint8_t[]> all;
    std::vector<uint8_t *> rows;
    if (h.interlace != PNG_INTERLACE_NONE) {
        all.reset(new (std::nothrow) uint8_t[h.rowBytes * h.height]());  // padding bits zero
        if (!all) return Outcome::failed(about(path, "not enough memory for the image"));
        rows.resize(h.height);
        for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = all.get() + y * h.rowBytes;
    }
    // The new bitmap's rows in place (top-down, so stored row y is file row y).
    const HeldRows held(image);
    if (!held.ok()) return Outcome::failed(about(path, "the image's rows could not be written"));
    if (!readRows(png, info, &h, &layout, row.data(), scratch.data(), rows.empty() ? nullptr : rows.data(), &held,
                  static_cast<size_t>(image.rowBytes()))) {
        return Outcome::failed(about(path, std::string("truncated or corrupt PNG: ") + ctx.message));
    }
    return Outcome::success();
}

Outcome writePng(const Image &image, const std::string &path, FILE *file, const PngOptions &options) {
    auto spec = std::make_unique<PngWriteSpec>();
    PngWriteSpec &s = *spec;
    s.width = static_cast<png_uint_32>(image.width());
    s.height = static_cast<png_uint_32>(image.height());
    s.dpiX = image.meta.dpiX;
    s.dpiY = image.meta.dpiY;
    s.paletteCount = 0;
    RowForms forms(image);
    PngRows rows = PngRows::Rgb;
    const int32_t bits = image.bits();
    const bool pngDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (bits <= 8) {
        const int kind = image.grayKind();
        if (pngDepth && (kind == 1 || kind == 2)) {
            // Gray ramps are written as gray; a reversed ramp's index i shows
            // level n - 1 - i, which is i with every bit inverted.
            s.colorType = PNG_COLOR_TYPE_GRAY;
            s.depth = bits;
            rows = kind == 1 ? PngRows::Stored : PngRows::Inverted;
        } else if (image.meta.grayFile && grayPalette(image, forms.entries())) {
            // A gray file whose palette an operation changed is still gray.
            s.colorType = PNG_COLOR_TYPE_GRAY;
            s.depth = 8;
            rows = PngRows::Gray;
        } else {
            // Indices stay as they are; depths PNG lacks widen to 8 bits.
            s.colorType = PNG_COLOR_TYPE_PALETTE;
            s.depth = pngDepth ? bits : 8;
            rows = pngDepth ? PngRows::Stored : PngRows::Indices;
            uint32_t count = image.desc()->ColorCount;
            if (count < (1u << bits)) {
                const uint32_t top = highestIndex(forms, image) + 1;
                count = top > count ? top : count;
            }
            if (count == 0) count = 1;
            const PaletteEntries &e = forms.entries();
            for (uint32_t i = 0; i < count; ++i) {
                s.palette[i].blue = e[4 * i + 0];
                s.palette[i].green = e[4 * i + 1];
                s.palette[i].red = e[4 * i + 2];
            }
            s.paletteCount = static_cast<int>(count);
        }
    } else if (bits == 32) {
        s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.depth = 8;
        rows = PngRows::Rgba;
    } else {
        s.colorType = PNG_COLOR_TYPE_RGB;
        s.depth = 8;
    }

    PngContext ctx{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Outcome::failed(about(path, "not enough memory to write PNG"));
    }
    // Bytes of a row as written: stored rows have the bitmap's depth, the
    // other forms one byte per sample.
    const size_t samples = s.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : s.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const size_t rowBytes = (static_cast<size_t>(image.width()) * samples * static_cast<size_t>(s.depth) + 7) / 8;
    std::vector<uint8_t> scratch(rowBytes + 8);
    const int level = options.compression < 0 ? 0 : options.compression > 9 ? 9 : options.compression;
    bool written = false;
    PngDeflate whole;
    if (options.encoder == PngEncoder::Deflate &&
        whole.begin(rowBytes, s.height, s.depth < 8 ? 1 : samples, pngFilterRule(s.colorType, s.depth))) {
        for (int32_t y = 0; y < image.height(); ++y) whole.addRow(rowOf(rows, &forms, y, scratch.data(), rowBytes));
        // Without memory for the compressor nothing has been written yet,
        // and the rows go through libpng instead.
        written = whole.finish(level) ? writeCompressed(png, info, &s, whole.data(), whole.size(), file)
                                      : writeAll(png, info, &s, rows, level, &forms, scratch.data(), rowBytes, file);
    } else {
        written = writeAll(png, info, &s, rows, level, &forms, scratch.data(), rowBytes, file);
    }
    png_destroy_write_struct(&png, &info);
    if (!written) return Outcome::failed(about(path, std::string("cannot write PNG: ") + ctx.message));
    if (!forms.ok()) return Outcome::failed(about(path, "the image's rows could not be read"));
    return Outcome::success();
}

}  // namespace qxtool
