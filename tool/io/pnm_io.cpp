// PBM, PGM and PPM (P1 to P6, samples up to 16 bits reduced to 8), read and
// written by the tool itself. PBM pages stay 1-bit with 1 = black.
// O(pixels); the hot loops are the per-sample text parsing and copies.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/formats.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

// Reads the next header number, skipping white space and # comments.
bool headerNumber(FILE *f, uint64_t &value) {
    int c = std::fgetc(f);
    for (;;) {
        while (c != EOF && std::isspace(c)) c = std::fgetc(f);
        if (c != '#') break;
        while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    value = 0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return false;
        c = std::fgetc(f);
    }
    // One white-space character ends a number (the last one before the raster).
    if (c == '#') {
        std::ungetc(c, f);
        return true;
    }
    return c != EOF && std::isspace(c);
}

bool textSample(FILE *f, uint32_t &value, bool singleDigit) {
    int c = std::fgetc(f);
    for (;;) {
        while (c != EOF && std::isspace(c)) c = std::fgetc(f);
        if (c != '#') break;
        while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    if (singleDigit) {
        value = static_cast<uint32_t>(c - '0');
        return value <= 1;
    }
    uint64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 65535) return false;
        c = std::fgetc(f);
    }
    if (c != EOF) std::ungetc(c, f);
    value = static_cast<uint32_t>(v);
    return true;
}

Outcome truncated(const std::string &path, int32_t y) {
    return Outcome::failed(about(path, "truncated or corrupt PNM at row " + std::to_string(y)));
}

// Bytes after the header in a regular file; -1 when that cannot be told
// (a pipe, say), and then the rows' reads find the end.
int64_t bytesLeft(FILE *f) {
    struct stat st {};
    const long at = std::ftell(f);
    if (at < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size > at ? static_cast<int64_t>(st.st_size) - at : 0;
}

// How many whole rows the rest of the file can hold at the fewest bytes a
// row takes: its packed bytes in a binary file; in a text one a digit per
// P1 pixel, or a digit and a separator per sample (none after the last).
uint64_t rowsThatFit(uint64_t left, bool text, bool bitmap, uint64_t samples, uint64_t rowIn) {
    if (!text) return left / rowIn;
    if (bitmap) return left / samples;
    return (left + 1) / (2 * samples);
}

}  // namespace

Outcome readPnm(const std::string &path, FILE *f, Image &image) {
    const int p = std::fgetc(f), kind = std::fgetc(f) - '0';
    if (p != 'P' || kind < 1 || kind > 6) return Outcome::failed(about(path, "not a PNM file"));
    uint64_t width = 0, height = 0, maxval = 1;
    if (!headerNumber(f, width) || !headerNumber(f, height) ||
        (kind != 1 && kind != 4 && !headerNumber(f, maxval))) {
        return Outcome::failed(about(path, "corrupt PNM header"));
    }
    if (maxval == 0 || maxval > 65535) {
        return Outcome::failed(about(path, "PNM maxval " + std::to_string(maxval) + " is outside 1 to 65535"));
    }
    Outcome size = checkImageSize(path, width, height);
    if (!size.ok()) return size;
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    const bool bitmap = kind == 1 || kind == 4, text = kind <= 3;
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    const size_t samples = static_cast<size_t>(w) * static_cast<size_t>(channels);
    const size_t rowIn = bitmap ? (static_cast<size_t>(w) + 7) / 8
                                : samples * (maxval > 255 ? 2 : 1);
    // A header may claim far more than the file holds: refuse before the
    // bitmap is made, with the message a short read would give.
    const int64_t left = bytesLeft(f);
    if (left >= 0) {
        const uint64_t fit = rowsThatFit(static_cast<uint64_t>(left), text, bitmap, samples, rowIn);
        if (fit < height) return truncated(path, static_cast<int32_t>(fit));
    }
    int rc;
    if (bitmap) {
        const uint8_t whiteBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        rc = image.make(w, h, 1, ZO_ORDER_RGB, whiteBlack, 2);
    } else {
        rc = image.make(w, h, channels == 3 ? 24 : 0, ZO_ORDER_RGB);
    }
    if (rc != RC_SUCCESS) return makeFailure(path, rc);
    image.meta.format = FileFormat::Pnm;
    image.meta.grayFile = channels == 1;
    image.meta.file = {bitmap ? 1 : maxval > 255 ? 16 : 8, channels,
                       bitmap ? "black and white" : channels == 1 ? "gray" : "RGB", text ? "none (text)" : "none"};

    std::vector<uint8_t> in(rowIn + 8), out(samples + 8);
    for (int32_t y = 0; y < h; ++y) {
        if (bitmap) {
            if (text) {
                std::memset(out.data(), 0, out.size());
                for (int32_t x = 0; x < w; ++x) {
                    uint32_t v = 0;
                    if (!textSample(f, v, true)) return truncated(path, y);
                    if (v != 0) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80u >> (x & 7)));
                }
            } else if (std::fread(out.data(), 1, rowIn, f) != rowIn) {
                return truncated(path, y);
            }
            image.writeRow(y, out.data(), static_cast<uint32_t>(rowIn));
            continue;
        }
        if (text) {
            for (size_t i = 0; i < samples; ++i) {
                uint32_t v = 0;
                if (!textSample(f, v, false) || v > maxval) return truncated(path, y);
                out[i] = maxval == 255 ? static_cast<uint8_t>(v) : reduceSample(v, static_cast<uint32_t>(maxval));
            }
        } else {
            if (std::fread(in.data(), 1, rowIn, f) != rowIn) return truncated(path, y);
            for (size_t i = 0; i < samples; ++i) {
                const uint32_t v = maxval > 255 ? (uint32_t{in[2 * i]} << 8) | in[2 * i + 1] : in[i];
                if (v > maxval) return truncated(path, y);
                out[i] = maxval == 255 ? static_cast<uint8_t>(v) : reduceSample(v, static_cast<uint32_t>(maxval));
            }
        }
        image.writeRow(y, out.data(), static_cast<uint32_t>(samples));
    }
    return Outcome::success();
}

namespace {

// Whether every pixel shows pure black or pure white (so that a PBM holds it).
bool blackAndWhite(const Image &image, RowForms &forms) {
    const int32_t w = image.width();
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t *c = forms.rgb(y);
        for (int32_t x = 0; x < 3 * w; x += 3) {
            const uint8_t v = c[x];
            if ((v != 0 && v != 255) || c[x + 1] != v || c[x + 2] != v) return false;
        }
    }
    return forms.ok();
}

bool anyColour(const uint8_t *rgb, int32_t width) {
    for (int32_t x = 0; x < 3 * width; x += 3) {
        if (rgb[x] != rgb[x + 1] || rgb[x + 1] != rgb[x + 2]) return true;
    }
    return false;
}

}  // namespace

// One rule for every PNM kind: .pbm takes only black and white (1-bit, or
// any depth whose pixels are all black or white), .pgm makes colour gray by
// luminance (with a note), .ppm widens whatever it gets to RGB.
Outcome writePnm(const Image &image, const std::string &path, FILE *f, PnmKind kind,
                 std::vector<std::string> *notes) {
    RowForms forms(image);
    const PaletteEntries &e = forms.entries();
    const int32_t w = image.width(), h = image.height(), bits = image.bits();
    if (kind == PnmKind::Any) {
        const int gray = image.grayKind();
        bool allGray = bits <= 8;
        for (uint32_t i = 0; allGray && i < image.desc()->ColorCount && i < 256; ++i) {
            allGray = e[4 * i] == e[4 * i + 1] && e[4 * i + 1] == e[4 * i + 2];
        }
        kind = (bits == 1 && gray != 0) ? PnmKind::Bitmap : allGray ? PnmKind::Graymap : PnmKind::Pixmap;
    }
    // Any depth that shows only black and white goes out through its gray rows.
    const bool packedBits = kind == PnmKind::Bitmap && bits == 1;
    if (kind == PnmKind::Bitmap && !packedBits && !blackAndWhite(image, forms)) {
        return Outcome::failed(about(path, "a PBM file holds only black and white, and this image has other "
                                           "values; make it 1-bit with --bits 1 [--level L], or name the output "
                                           ".pgm, .ppm or .pnm"));
    }
    const char magic = kind == PnmKind::Bitmap ? '4' : kind == PnmKind::Graymap ? '5' : '6';
    if (kind == PnmKind::Bitmap || kind == PnmKind::Graymap) {
        std::fprintf(f, "P%c\n%d %d\n%s", magic, w, h, kind == PnmKind::Graymap ? "255\n" : "");
    } else {
        std::fprintf(f, "P%c\n%d %d\n255\n", magic, w, h);
    }
    const size_t bytes = kind == PnmKind::Bitmap ? (static_cast<size_t>(w) + 7) / 8
                         : kind == PnmKind::Graymap ? static_cast<size_t>(w)
                                                    : static_cast<size_t>(w) * 3;
    // 1 is black in PBM: keep the bits when entry 1 is the darker one.
    const bool invert = packedBits &&
                        luminance(e[6], e[5], e[4]) >= luminance(e[2], e[1], e[0]) &&
                        !(e[0] == e[4] && e[1] == e[5] && e[2] == e[6]);
    const bool checkColour = kind == PnmKind::Graymap && (bits > 8 || !grayPalette(image, e));
    bool madeGray = false;
    std::vector<uint8_t> line(bytes + 8);
    for (int32_t y = 0; y < h; ++y) {
        if (packedBits) {
            std::memcpy(line.data(), forms.stored(y), bytes);
            if (invert) {
                for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
            }
        } else if (kind == PnmKind::Bitmap) {
            const uint8_t *g = forms.gray(y);
            std::memset(line.data(), 0, bytes);
            for (int32_t x = 0; x < w; ++x) {
                if (g[x] == 0) line[x >> 3] = static_cast<uint8_t>(line[x >> 3] | (0x80u >> (x & 7)));
            }
        } else {
            if (checkColour && !madeGray) madeGray = anyColour(forms.rgb(y), w);
            std::memcpy(line.data(), kind == PnmKind::Graymap ? forms.gray(y) : forms.rgb(y), bytes);
        }
        if (kind == PnmKind::Bitmap && (w & 7) != 0) {
            line[bytes - 1] = static_cast<uint8_t>(line[bytes - 1] & (0xFF00u >> (w & 7)));
        }
        if (std::fwrite(line.data(), 1, bytes, f) != bytes) break;
    }
    if (!forms.ok()) return Outcome::failed(about(path, "the image's rows could not be read"));
    if (madeGray && notes != nullptr) {
        notes->push_back(about(path, "note: colour made gray by luminance (2R + 5G + B + 4) / 8"));
    }
    return Outcome::success();
}

}  // namespace qxtool
