// Writing images as a PDF through qpdf, one page per image at the image's
// resolution: black-and-white pages as CCITT G4 (libtiff), gray, palette and
// colour pages as Flate (qpdf's deflate) or JPEG (libjpeg). O(pixels); the
// hot loops are the coders and the row conversions.
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "io/formats.h"
#include "io/pdf.h"
#include "io/pdf_codecs.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

// Resolution assumed for an image whose file did not give one.
constexpr double kDefaultDpi = 300;

// qpdf's output, straight into the caller's file descriptor.
class FdSink : public Pipeline {
public:
    // The descriptor is borrowed: nothing in this class closes it, so it must stay open until the
    // writer is done.
    explicit FdSink(int fd) : Pipeline("output", nullptr), fd_(fd) {}
    void write(unsigned char const *data, size_t len) override {
        // A single write may take just part of the data, so the loop moves on by what was accepted
        // and repeats a call that a signal interrupted.
        while (len > 0) {
            const ssize_t n = ::write(fd_, data, len);
            if (n < 0 && errno == EINTR) continue;
            // Pipelines have no return value for errors; the exception travels up through qpdf to
            // writePdf, which turns it into an Outcome.
            if (n <= 0) throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
            data += n;
            len -= static_cast<size_t>(n);
        }
    }
    void finish() override {}

private:
    int fd_;
};

std::string deflate(const std::string &raw) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
    // Must come before the buffer is fetched: it flushes what the compressor still holds and marks
    // the buffer as complete.
    flate.finish();
    std::shared_ptr<Buffer> b = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
}

QPDFObjectHandle name(const char *n) { return QPDFObjectHandle::newName(n); }
QPDFObjectHandle integer(long long v) { return QPDFObjectHandle::newInteger(v); }

// The image's stream: its data and dictionary entries beyond the size.
struct Encoded {
    // Already coded as `filter` says, so it goes into the stream unchanged.
    std::string data;
    // parms and decode stay uninitialized unless a branch of encodeImage needs them; imageStream
    // tests for that and leaves the key out.
    QPDFObjectHandle colourSpace, filter, parms, decode;
    // The JPEG and colour paths rely on this default and never set it.
    int bpc = 8;
    // Stored deflated, and empty for an opaque image, which is how imageStream knows to write no
    // mask.
    std::string alpha;  // 8-bit opacity samples when any pixel is not opaque
};

// One byte per pixel gray or three bytes R, G, B, as rows of the page.
std::string rowsOf(const Image &image, RowForms &forms, int bytesPerPixel, bool packed) {
    const size_t w = static_cast<size_t>(image.width());
    // PDF rows start on a byte boundary, so packed rows round up: 10 pixels of 2 bits are 20 bits,
    // hence 3 bytes. Padding that a bitmap row has beyond this is cut off, as PDF rows have none.
    // bytesPerPixel is ignored when packed.
    const size_t bytes = packed ? (w * static_cast<size_t>(image.bits()) + 7) / 8 : w * static_cast<size_t>(bytesPerPixel);
    std::string out;
    out.reserve(bytes * static_cast<size_t>(image.height()));
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t *row = packed ? forms.stored(y) : bytesPerPixel == 1 ? forms.gray(y) : forms.rgb(y);
        out.append(reinterpret_cast<const char *>(row), bytes);
    }
    return out;
}

bool allGray(const PaletteEntries &e, uint32_t count) {
    // Entries are four bytes apart and the fourth is not compared.
    for (uint32_t i = 0; i < count && i < 256; ++i)
        if (e[4 * i] != e[4 * i + 1] || e[4 * i + 1] != e[4 * i + 2]) return false;
    return true;
}

Outcome encodeJpegRows(const std::string &path, const Image &image, RowForms &forms, bool gray, int quality,
                       Encoded &e) {
    std::string why;
    // The coder pulls rows through the callback, so no second full copy of the image is built; the
    // forms must outlive the call.
    if (!encodeJpeg(static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()), gray ? 1 : 3,
                    quality, [&](uint32_t y) { return gray ? forms.gray(static_cast<int32_t>(y)) : forms.rgb(static_cast<int32_t>(y)); },
                    e.data, why)) {
        return Outcome::failed(about(path, "cannot write JPEG data: " + why));
    }
    e.colourSpace = name(gray ? "/DeviceGray" : "/DeviceRGB");
    e.filter = name("/DCTDecode");
    return Outcome::success();
}

Outcome encodeImage(const std::string &path, const Image &image, const PdfWriteOptions &options, Encoded &e) {
    RowForms forms(image);
    const int32_t bits = image.bits(), w = image.width(), h = image.height();
    const int kind = image.grayKind();
    const PaletteEntries &entries = forms.entries();
    if (bits == 1 && (kind == 1 || kind == 2)) {
        // Fax coding takes 1 as black: index 1 is black in a reversed ramp, 0 in the natural one.
        std::vector<uint8_t> inverted(static_cast<size_t>(image.rowBytes()));
        std::string why;
        const bool ok = encodeG4(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                 [&](uint32_t y) {
                                     // A copy either way: the stored row is the bitmap's own, and
                                     // libtiff takes rows it may write to.
                                     const uint8_t *row = forms.stored(static_cast<int32_t>(y));
                                     // kind 2 is the reversed ramp, whose 1 bits are black
                                     // already. In a natural ramp the byte 0x0F, four black pixels
                                     // then four white, becomes 0xF0.
                                     const uint8_t flip = kind == 2 ? 0 : 0xFF;
                                     for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<uint8_t>(row[i] ^ flip);
                                     return static_cast<const uint8_t *>(inverted.data());
                                 },
                                 e.data, why);
        if (!ok) return Outcome::failed(about(path, "cannot write G4 data: " + why));
        e.colourSpace = name("/DeviceGray");
        e.bpc = 1;
        e.filter = name("/CCITTFaxDecode");
        e.parms = QPDFObjectHandle::newDictionary();
        // A negative /K means Group 4. /Columns must be given because a reader would otherwise
        // assume 1728.
        e.parms.replaceKey("/K", integer(-1));
        e.parms.replaceKey("/Columns", integer(w));
        e.parms.replaceKey("/Rows", integer(h));
        // Decoded black pixels come out as 0, which is black in /DeviceGray, so no /Decode is
        // needed for either ramp.
        e.parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(false));
    } else if (bits <= 8 && (kind != 0 || (image.meta.grayFile && grayPalette(image, entries)))) {
        // Gray: ramps of 2 and 4 bits keep their rows (a reversed one under /Decode
        // [1 0]), the rest (depths PDF lacks included) become 8-bit levels.
        if (options.jpeg) return encodeJpegRows(path, image, forms, true, options.quality, e);
        // Just true ramps can keep their stored values, as the sample itself is then the gray
        // level. A 4-bit palette of grays in some other order has to go through forms.gray.
        const bool packed = kind != 0 && (bits == 2 || bits == 4);
        e.data = deflate(rowsOf(image, forms, 1, packed));
        e.colourSpace = name("/DeviceGray");
        e.bpc = packed ? bits : 8;
        e.filter = name("/FlateDecode");
        // With [1 0] a 2-bit sample of 0 shows as white and 3 as black. The 8-bit levels need no
        // such entry, even for a reversed ramp, because forms.gray gives levels and not indices.
        if (packed && kind == 2) e.decode = QPDFObjectHandle::newArray({integer(1), integer(0)});
    } else if (bits <= 8) {
        uint32_t count = image.desc()->ColorCount;
        // JPEG has no palette, so the colours are looked up first; a palette of grays alone needs
        // one component instead of three.
        if (options.jpeg) return encodeJpegRows(path, image, forms, allGray(entries, count), options.quality, e);
        // Indices stay as they are; depths PDF lacks widen to 8 bits. The
        // palette covers every index a pixel uses.
        const bool packed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
        std::string samples;
        // Highest index any pixel uses, which may lie beyond the image's declared colour count.
        uint32_t top = 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *ix = forms.indices(y);
            for (int32_t x = 0; x < w; ++x) top = std::max<uint32_t>(top, ix[x]);
            // Depths such as 3 bits are stored one index per byte, and /BitsPerComponent is then
            // 8.
            if (!packed) samples.append(reinterpret_cast<const char *>(ix), static_cast<size_t>(w));
        }
        if (packed) samples = rowsOf(image, forms, 1, true);
        // With 16 declared colours and a pixel of index 20 the table gets 21 entries. An image
        // declaring none still gets one, as /Indexed cannot have an empty table.
        count = std::clamp<uint32_t>(std::max(count, top + 1), 1, 256);
        std::string lookup;
        for (uint32_t i = 0; i < count; ++i) {
            // Entries hold blue, green, red; the lookup string over /DeviceRGB wants red first.
            lookup.push_back(static_cast<char>(entries[4 * i + 2]));
            lookup.push_back(static_cast<char>(entries[4 * i + 1]));
            lookup.push_back(static_cast<char>(entries[4 * i + 0]));
        }
        e.data = deflate(samples);
        // The third element is the highest valid index, not the number of colours.
        e.colourSpace = QPDFObjectHandle::newArray({name("/Indexed"), name("/DeviceRGB"), integer(count - 1),
                                                    QPDFObjectHandle::newString(lookup)});
        e.bpc = packed ? bits : 8;
        e.filter = name("/FlateDecode");
    } else {
        if (options.jpeg) {
            Outcome r = encodeJpegRows(path, image, forms, false, options.quality, e);
            // Success falls through on purpose: a 32-bit image still needs its opacity, which JPEG
            // data cannot carry.
            if (!r.ok()) return r;
        } else {
            e.data = deflate(rowsOf(image, forms, 3, false));
            e.colourSpace = name("/DeviceRGB");
            e.filter = name("/FlateDecode");
        }
        if (bits == 32) {
            std::string alpha;
            bool opaque = true;
            // Opacity is gathered for the whole image before it is known to matter; if each value
            // is 255 it is dropped and the page gets no mask.
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t *px = forms.rgba(y);
                for (int32_t x = 0; x < w; ++x) {
                    alpha.push_back(static_cast<char>(px[4 * x + 3]));
                    opaque = opaque && px[4 * x + 3] == 255;
                }
            }
            if (!opaque) e.alpha = deflate(alpha);
        }
    }
    // The row calls above are not checked one by one; forms remembers a failed read, and the data
    // coded from such rows is discarded here.
    if (!forms.ok()) return Outcome::failed(about(path, "the image's rows could not be read"));
    return Outcome::success();
}

// Expects an Encoded that encodeImage filled successfully: colour space and filter are written
// without a test.
QPDFObjectHandle imageStream(QPDF &pdf, const Image &image, const Encoded &e) {
    QPDFObjectHandle s = pdf.newStream(e.data);
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", name("/XObject"));
    d.replaceKey("/Subtype", name("/Image"));
    d.replaceKey("/Width", integer(image.width()));
    d.replaceKey("/Height", integer(image.height()));
    d.replaceKey("/ColorSpace", e.colourSpace);
    d.replaceKey("/BitsPerComponent", integer(e.bpc));
    d.replaceKey("/Filter", e.filter);
    if (e.parms.isInitialized()) d.replaceKey("/DecodeParms", e.parms);
    if (e.decode.isInitialized()) d.replaceKey("/Decode", e.decode);
    if (!e.alpha.empty()) {
        // The mask has the image's size and its own Flate filter, so it can accompany JPEG data as
        // well.
        QPDFObjectHandle mask = pdf.newStream(e.alpha);
        QPDFObjectHandle m = mask.getDict();
        m.replaceKey("/Type", name("/XObject"));
        m.replaceKey("/Subtype", name("/Image"));
        m.replaceKey("/Width", integer(image.width()));
        m.replaceKey("/Height", integer(image.height()));
        m.replaceKey("/ColorSpace", name("/DeviceGray"));
        m.replaceKey("/BitsPerComponent", integer(8));
        m.replaceKey("/Filter", name("/FlateDecode"));
        d.replaceKey("/SMask", mask);
    }
    return s;
}

// Content streams allow no exponent notation, so the number is formatted by qpdf, with up to four
// decimals.
std::string number(double v) { return QPDFObjectHandle::newReal(v, 4).unparse(); }

Outcome addPage(QPDF &pdf, const std::string &path, const Image &image, const PdfWriteOptions &options) {
    if (!image.valid()) return Outcome::failed(about(path, "a page without an image"));
    Encoded e;
    Outcome r = encodeImage(path, image, options, e);
    if (!r.ok()) return r;
    // Points are 1/72 inch; an axis without a resolution takes the other's, else the default.
    double dx = image.meta.dpiX, dy = image.meta.dpiY;
    // x is settled first so that y can copy it: 0 and 200 give 200 for both, 0 and 0 give 300 for
    // both.
    if (!(dx > 0)) dx = dy > 0 ? dy : kDefaultDpi;
    if (!(dy > 0)) dy = dx;
    // 2550 pixels at 300 dpi are 612 points, the width of a Letter page. Unequal resolutions scale
    // each axis by its own.
    const double wPt = image.width() * 72.0 / dx, hPt = image.height() * 72.0 / dy;

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", imageStream(pdf, image, e));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    // An image is painted into a square of side 1, so the matrix stretches it to the page size in
    // points; q and Q keep that scaling local.
    const std::string content = "q " + number(wPt) + " 0 0 " + number(hPt) + " 0 0 cm /Im0 Do Q\n";
    // Page objects must be indirect, since the page tree refers to them by reference.
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    page.replaceKey("/Type", name("/Page"));
    // The same size as the matrix above, so the image fills the page with no margin.
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({integer(0), integer(0), QPDFObjectHandle::newReal(wPt, 4),
                                                             QPDFObjectHandle::newReal(hPt, 4)}));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(content));
    // false appends at the end, which keeps the pages in the order of the caller's vector.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    return Outcome::success();
}

}  // namespace

// Each page is encoded in memory before the first byte goes out, so a bad image leaves fd
// untouched; an error during the final write can leave partial output. Closing fd is left to the
// caller.
Outcome writePdf(const std::vector<const Image *> &pages, const std::string &path, int fd,
                 const PdfWriteOptions &options) {
    if (pages.empty()) return Outcome::failed(about(path, "no pages to write"));
    // The quality is checked only when JPEG is chosen; otherwise it has no effect.
    if (options.jpeg && (options.quality < 1 || options.quality > 100)) {
        return Outcome::failed(about(path, "JPEG quality must be 1 to 100"));
    }
    // qpdf and FdSink report errors by throwing. Nothing thrown in here leaves the function:
    // callers get an Outcome.
    try {
        QPDF pdf;
        pdf.emptyPDF();
        for (const Image *image : pages) {
            if (image == nullptr) return Outcome::failed(about(path, "a page without an image"));
            Outcome r = addPage(pdf, path, *image, options);
            if (!r.ok()) return r;
        }
        QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Producer", QPDFObjectHandle::newString("qximg " QXIMG_VERSION));
        pdf.getTrailer().replaceKey("/Info", info);
        // Declared before the writer, which keeps a pointer to it, so that it is destroyed after
        // the writer.
        FdSink sink(fd);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&sink);
        // /SMask, used for images with opacity, came with PDF 1.4.
        writer.setMinimumPDFVersion("1.4");
        writer.write();
        return Outcome::success();
    } catch (std::exception &e) {
        return Outcome::failed(about(path, std::string("cannot write PDF: ") + e.what()));
    } catch (...) {
        return Outcome::failed(about(path, "cannot write PDF"));
    }
}

}  // namespace qxtool
