// Image XObjects to tool images: the stream's filters are undone by qpdf up
// to a final CCITT or JPEG stage (decoded here through libtiff and libjpeg),
// then samples become palette indices, gray or B,G,R bytes through tables
// built from the colour space and /Decode. O(pixels); the hot loops are the
// per-row sample conversions.
#include "io/pdf_image.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "io/formats.h"
#include "io/pdf_codecs.h"
#include "io/pdf_stream.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

struct ColourSpace {
    int n = 0;             // components of a sample: 1, 3 or 4
    bool indexed = false;  // then n is 1 and `palette` holds the colours
    int hival = 0;
    std::array<uint8_t, 1024> palette{};  // B, G, R, 0
    std::string unsupported;
};

void cmykToRgb(uint32_t c, uint32_t m, uint32_t y, uint32_t k, uint8_t *rgb) {
    const uint32_t white = 255 - k;
    rgb[0] = static_cast<uint8_t>(((255 - c) * white + 127) / 255);
    rgb[1] = static_cast<uint8_t>(((255 - m) * white + 127) / 255);
    rgb[2] = static_cast<uint8_t>(((255 - y) * white + 127) / 255);
}

int deviceComponents(const std::string &name) {
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray") return 1;
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB") return 3;
    if (name == "/DeviceCMYK" || name == "/CMYK") return 4;
    return 0;
}

// A colour space of 1, 3 or 4 components (no palette).
int baseComponents(QPDFObjectHandle cs) {
    if (cs.isName()) return deviceComponents(cs.getName());
    if (!cs.isArray() || cs.getArrayNItems() < 1 || !cs.getArrayItem(0).isName()) return 0;
    const std::string family = cs.getArrayItem(0).getName();
    if (family == "/CalGray" || family == "/CalRGB") return deviceComponents(family);
    if (family == "/ICCBased" && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isStream()) {
        long long n = 0;
        cs.getArrayItem(1).getDict().getKey("/N").getValueAsInt(n);
        return n == 1 || n == 3 || n == 4 ? static_cast<int>(n) : 0;
    }
    return 0;
}

ColourSpace colourSpaceOf(QPDFObjectHandle cs) {
    ColourSpace r;
    r.n = baseComponents(cs);
    if (r.n != 0) return r;
    if (cs.isArray() && cs.getArrayNItems() == 4 && cs.getArrayItem(0).isName() &&
        (cs.getArrayItem(0).getName() == "/Indexed" || cs.getArrayItem(0).getName() == "/I")) {
        const int base = baseComponents(cs.getArrayItem(1));
        long long hival = -1;
        cs.getArrayItem(2).getValueAsInt(hival);
        QPDFObjectHandle table = cs.getArrayItem(3);
        std::string bytes;
        if (table.isString()) bytes = table.getStringValue();
        else if (table.isStream()) {
            CappedBuffer lookup(4 * 256, 1 << 20);
            table.pipeStreamData(&lookup, nullptr, 0, qpdf_dl_specialized, true, false);
            bytes = lookup.data();
        }
        if (base == 0 || hival < 0 || hival > 255) {
            r.unsupported = "an Indexed colour space over a base this reader lacks";
            return r;
        }
        r.n = 1;
        r.indexed = true;
        r.hival = static_cast<int>(hival);
        bytes.resize(static_cast<size_t>(hival + 1) * static_cast<size_t>(base), '\0');  // short tables read as black
        const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
        for (int i = 0; i <= r.hival; ++i) {
            const uint8_t *s = b + static_cast<size_t>(i) * static_cast<size_t>(base);
            uint8_t rgb[3] = {s[0], s[0], s[0]};
            if (base == 3) rgb[1] = s[1], rgb[2] = s[2];
            if (base == 4) cmykToRgb(s[0], s[1], s[2], s[3], rgb);
            r.palette[4 * i + 0] = rgb[2];
            r.palette[4 * i + 1] = rgb[1];
            r.palette[4 * i + 2] = rgb[0];
        }
        return r;
    }
    r.unsupported = "a colour space this reader lacks (" + cs.unparse().substr(0, 40) + ")";
    return r;
}

// /Decode as pairs for `n` components, the default where it is absent or malformed.
std::vector<double> decodePairs(QPDFObjectHandle decode, int n, double top) {
    std::vector<double> d(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) d[2 * i] = 0, d[2 * i + 1] = top;
    if (!decode.isArray() || decode.getArrayNItems() != 2 * n) return d;
    std::vector<double> given(d.size());
    for (int i = 0; i < 2 * n; ++i)
        if (!decode.getArrayItem(i).getValueAsNumber(given[i])) return d;
    return given;
}

// Sample value -> 8-bit level (or palette slot), for samples of `bits` bits.
std::vector<uint8_t> levelTable(double dmin, double dmax, int bits, double scale, int top) {
    const int maxv = (1 << bits) - 1;
    std::vector<uint8_t> t(static_cast<size_t>(maxv) + 1);
    for (int v = 0; v <= maxv; ++v) {
        const double x = (dmin + v * (dmax - dmin) / maxv) * scale;
        const double rounded = std::isnan(x) ? 0.0 : std::floor(x + 0.5);  // NaN from forged infinite ranges
        t[v] = static_cast<uint8_t>(std::clamp(rounded, 0.0, static_cast<double>(top)));
    }
    return t;
}

struct Layout {
    uint32_t width = 0, height = 0;
    int bpc = 8;
    ColourSpace cs;
    bool mask = false;
    std::vector<double> decode;
};

// The 8-bit colour of each value a 1..8-bit single-component sample can take, B,G,R,0.
std::array<uint8_t, 1024> sampleColours(const Layout &l, bool fillBlack) {
    std::array<uint8_t, 1024> e{};
    const int values = 1 << l.bpc;
    if (l.mask) {
        // A stencil: the painted value takes the fill colour, the rest shows the white page.
        const int painted = l.decode[0] > l.decode[1] ? 1 : 0;
        for (int v = 0; v < 2; ++v) {
            const uint8_t level = v == painted && fillBlack ? 0 : 255;
            e[4 * v] = e[4 * v + 1] = e[4 * v + 2] = level;
        }
        return e;
    }
    if (l.cs.indexed) {
        const std::vector<uint8_t> slot = levelTable(l.decode[0], l.decode[1], l.bpc, 1, l.cs.hival);
        for (int v = 0; v < values; ++v) std::copy_n(&l.cs.palette[4 * slot[v]], 4, &e[4 * v]);
        return e;
    }
    const std::vector<uint8_t> level = levelTable(l.decode[0], l.decode[1], l.bpc, 255, 255);
    for (int v = 0; v < values; ++v) e[4 * v] = e[4 * v + 1] = e[4 * v + 2] = level[v];
    return e;
}

// 1..8-bit single-component rows kept as they are, with a palette; `flip`
// says stored bit = sample bit ^ 1 (fax rows whose 1 is black, read with BlackIs1 false).
Outcome packedImage(const std::string &where, const Layout &l, bool fillBlack, bool flip,
                    const uint8_t *rows, size_t rowBytes, Image &out) {
    std::array<uint8_t, 1024> e = sampleColours(l, fillBlack);
    if (flip) {
        for (int k = 0; k < 4; ++k) std::swap(e[k], e[4 + k]);
    }
    const uint32_t count = 1u << l.bpc;
    const int rc = out.make(static_cast<int32_t>(l.width), static_cast<int32_t>(l.height), l.bpc,
                            ZO_ORDER_RGB, e.data(), count);
    if (rc != RC_SUCCESS) return makeFailure(where, rc);
    for (uint32_t y = 0; y < l.height; ++y) out.writeRow(static_cast<int32_t>(y), rows + rowBytes * y,
                                                          static_cast<uint32_t>(rowBytes));
    out.meta.grayFile = !l.cs.indexed && !l.mask;
    return Outcome::success();
}

// Samples of any depth, as 8-bit gray (one component) or B,G,R bytes.
Outcome sampledImage(const std::string &where, const Layout &l, const uint8_t *rows, size_t rowBytes,
                     Image &out) {
    const int n = l.cs.n;
    const int tableBits = l.bpc == 16 ? 8 : l.bpc;
    std::vector<std::vector<uint8_t>> level(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) level[c] = levelTable(l.decode[2 * c], l.decode[2 * c + 1], tableBits, 255, 255);
    const bool gray = n == 1;
    const int rc = out.make(static_cast<int32_t>(l.width), static_cast<int32_t>(l.height), gray ? 0 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(where, rc);
    out.meta.grayFile = gray;
    std::vector<uint8_t> line(static_cast<size_t>(l.width) * (gray ? 1 : 3) + 8);
    std::vector<uint8_t> px(4);
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint8_t *row = rows + rowBytes * y;
        for (uint32_t x = 0; x < l.width; ++x) {
            for (int c = 0; c < n; ++c) {
                const size_t i = static_cast<size_t>(x) * static_cast<size_t>(n) + static_cast<size_t>(c);
                uint32_t v;
                if (l.bpc == 8) v = row[i];
                else if (l.bpc == 16) v = reduceSample((uint32_t{row[2 * i]} << 8) | row[2 * i + 1], 65535);
                else v = packedIndex(row, static_cast<int32_t>(i), l.bpc);
                px[c] = level[c][v];
            }
            uint8_t *o = line.data() + (gray ? x : 3 * static_cast<size_t>(x));
            if (gray) o[0] = px[0];
            else if (n == 3) o[0] = px[0], o[1] = px[1], o[2] = px[2];
            else cmykToRgb(px[0], px[1], px[2], px[3], o);
        }
        out.writeRow(static_cast<int32_t>(y), line.data(), static_cast<uint32_t>(line.size() - 8));
    }
    return Outcome::success();
}

Outcome faxImage(const std::string &where, Layout l, bool fillBlack, const StreamData &s, Image &out,
                 std::string &unsupported) {
    if (l.bpc != 1 || l.cs.n != 1) return Outcome::failed(about(where, "CCITT data for samples that are not 1-bit"));
    QPDFObjectHandle p = s.finalParms;
    FaxParams fax;
    fax.k = static_cast<int>(std::clamp<long long>(intIn(p, "/K", 0), -1, 1));
    const long long columns = intIn(p, "/Columns", 1728), rows = intIn(p, "/Rows", 0);
    if (columns != l.width) return Outcome::failed(about(where, "CCITT /Columns disagree with the image width"));
    if (rows > 0 && rows < l.height) l.height = static_cast<uint32_t>(rows);
    fax.columns = l.width;
    fax.rows = l.height;
    fax.byteAlign = boolIn(p, "/EncodedByteAlign");
    if (fax.byteAlign && fax.k < 0) {
        // libtiff's Group 4 decoder has no byte-aligned rows; poppler has.
        unsupported = "Group 4 data with byte-aligned rows";
        return Outcome::success();
    }
    std::vector<uint8_t> bits;
    std::string why;
    if (!decodeFax(reinterpret_cast<const uint8_t *>(s.bytes.data()), s.bytes.size(), fax, bits, why)) {
        return Outcome::failed(about(where, why));
    }
    // The fax's black is the filter's 0 unless /BlackIs1.
    return packedImage(where, l, fillBlack, !boolIn(p, "/BlackIs1"), bits.data(), (l.width + 7) / 8, out);
}

Outcome jpegImage(const std::string &where, Layout l, const StreamData &s, QPDFObjectHandle decode,
                  Image &out) {
    JpegPixels jpeg;
    Outcome r = decodeJpeg(where, reinterpret_cast<const uint8_t *>(s.bytes.data()), s.bytes.size(),
                           [&](uint32_t w, uint32_t h) { return checkImageSize(where, w, h); }, jpeg);
    if (!r.ok()) return r;
    // The JPEG's own size and components rule (as viewers do); /Decode still applies.
    l.width = jpeg.width;
    l.height = jpeg.height;
    l.bpc = 8;
    l.cs = ColourSpace{};
    l.cs.n = jpeg.components;
    l.decode = decodePairs(decode, l.cs.n, 1);
    return sampledImage(where, l, jpeg.samples.data(), static_cast<size_t>(jpeg.width) * jpeg.components, out);
}

// The image's own samples, whatever masks it has.
Outcome decodeSamples(const std::string &where, QPDFObjectHandle image, bool fillBlack, Image &out,
                      std::string &unsupported) {
    QPDFObjectHandle dict = image.getDict();
    long long w = 0, h = 0;
    if (!dict.getKey("/Width").getValueAsInt(w) || !dict.getKey("/Height").getValueAsInt(h) || w <= 0 || h <= 0) {
        return Outcome::failed(about(where, "an image without a valid /Width and /Height"));
    }
    Outcome size = checkImageSize(where, static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    if (!size.ok()) return size;
    Layout l;
    l.width = static_cast<uint32_t>(w);
    l.height = static_cast<uint32_t>(h);
    l.mask = boolIn(dict, "/ImageMask");
    if (l.mask) {
        l.bpc = 1;
        l.cs.n = 1;
    } else {
        l.cs = colourSpaceOf(dict.getKey("/ColorSpace"));
        if (!l.cs.unsupported.empty()) {
            unsupported = l.cs.unsupported;
            return Outcome::success();
        }
        long long bpc = intIn(dict, "/BitsPerComponent", 8);
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
            return Outcome::failed(about(where, "an image of " + std::to_string(bpc) + " bits per component"));
        }
        if (bpc == 16 && l.cs.indexed) return Outcome::failed(about(where, "16-bit palette indices"));
        l.bpc = static_cast<int>(bpc);
    }
    l.decode = decodePairs(dict.getKey("/Decode"), l.cs.n,
                           l.cs.indexed ? static_cast<double>((1 << l.bpc) - 1) : 1.0);

    const size_t rowBytes = (static_cast<size_t>(l.width) * static_cast<size_t>(l.cs.n) * static_cast<size_t>(l.bpc) + 7) / 8;
    const size_t expected = rowBytes * l.height;
    // Compressed data beyond twice the raw size (and a margin) is not an image of this size.
    const size_t limit = 2 * expected + (size_t{1} << 20);
    StreamData s = streamData(image, expected, limit);
    if (!s.unsupported.empty()) {
        unsupported = s.unsupported;
        return Outcome::success();
    }
    if (!s.damage.empty()) return Outcome::failed(about(where, s.damage));
    if (s.finalFilter == "/CCITTFaxDecode") return faxImage(where, l, fillBlack, s, out, unsupported);
    if (s.finalFilter == "/DCTDecode") {
        if (l.mask || l.cs.indexed) {
            unsupported = "JPEG data under a palette or mask";
            return Outcome::success();
        }
        return jpegImage(where, l, s, dict.getKey("/Decode"), out);
    }
    if (s.bytes.size() < expected) {
        return Outcome::failed(about(where, "the image data ends early (" + std::to_string(s.bytes.size()) +
                                                " of " + std::to_string(expected) + " bytes)"));
    }
    const auto *rows = reinterpret_cast<const uint8_t *>(s.bytes.data());
    // Palette indices and gray below 8 bits keep their rows; the rest goes through level tables.
    if (l.cs.n == 1 && (l.bpc < 8 || l.cs.indexed)) return packedImage(where, l, fillBlack, false, rows, rowBytes, out);
    return sampledImage(where, l, rows, rowBytes, out);
}

// A soft mask of the image's size, as 8-bit opacity per pixel; `unsupported` otherwise.
Outcome decodeAlpha(const std::string &where, QPDFObjectHandle mask, const Image &colour, Image &alpha,
                    std::string &unsupported) {
    if (!mask.isStream() || !mask.getDict().getKey("/Matte").isNull() || !mask.getDict().getKey("/SMask").isNull()) {
        unsupported = "an image with a premultiplied or malformed soft mask";
        return Outcome::success();
    }
    Outcome r = decodeSamples(where, mask, true, alpha, unsupported);
    if (!r.ok() || !unsupported.empty()) return r;
    if (!alpha.meta.grayFile || alpha.width() != colour.width() || alpha.height() != colour.height()) {
        unsupported = "an image whose soft mask is not gray samples of its size";
        alpha.reset();
    }
    return Outcome::success();
}

}  // namespace

Outcome decodePdfImage(const std::string &where, QPDFObjectHandle image, bool fillBlack, Image &out,
                       std::string &unsupported) {
    QPDFObjectHandle dict = image.getDict();
    if (!dict.getKey("/Mask").isNull() || (boolIn(dict, "/ImageMask") && !dict.getKey("/SMask").isNull())) {
        unsupported = "an image with a stencil or colour-key mask";
        return Outcome::success();
    }
    Outcome r = decodeSamples(where, image, fillBlack, out, unsupported);
    QPDFObjectHandle softMask = dict.getKey("/SMask");
    if (!r.ok() || !unsupported.empty() || softMask.isNull() || softMask.isNameAndEquals("/None")) return r;
    // With a soft mask: R, G, B and the mask's opacity as the fourth byte.
    Image alpha;
    r = decodeAlpha(where, softMask, out, alpha, unsupported);
    if (!r.ok() || !unsupported.empty()) {
        out.reset();
        return r;
    }
    Image both;
    const int rc = both.make(out.width(), out.height(), 32, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(where, rc);
    RowForms colour(out), opacity(alpha);
    std::vector<uint8_t> row(static_cast<size_t>(out.width()) * 4);
    for (int32_t y = 0; y < out.height(); ++y) {
        const uint8_t *c = colour.rgb(y);
        const uint8_t *a = opacity.gray(y);
        for (int32_t x = 0; x < out.width(); ++x) {
            row[4 * x + 0] = c[3 * x + 0];
            row[4 * x + 1] = c[3 * x + 1];
            row[4 * x + 2] = c[3 * x + 2];
            row[4 * x + 3] = a[x];
        }
        both.writeRow(y, row.data(), static_cast<uint32_t>(row.size()));
    }
    if (!colour.ok() || !opacity.ok()) return Outcome::failed(about(where, "the image's rows could not be read"));
    out = std::move(both);
    return Outcome::success();
}

}  // namespace qxtool
