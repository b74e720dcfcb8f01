// Reading PDF pages: qpdf opens the file and finds, per page, whether it is
// one image over the page (taken at its own pixels and resolution) or
// anything else (rendered by poppler at the asked resolution). O(file +
// pixels); the hot loops are the image decoders and the renderer.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "io/pdf.h"
#include "io/pdf_content.h"
#include "io/pdf_image.h"
#include "io/pdf_render.h"
#include "io/pdf_turn.h"

namespace qxtool {
namespace {

// How the page's image lies in the file, for info: bits, samples, colour
// model and the last filter, read from the image dictionary.
FileForm imageForm(QPDFObjectHandle image) {
    FileForm form;
    QPDFObjectHandle dict = image.getDict();
    const bool mask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    form.bitsPerSample = mask ? 1 : bits.isInteger() ? static_cast<int>(bits.getIntValue()) : 0;
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    std::string name = space.isName() ? space.getName() : "";
    if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()) {
        name = space.getArrayItem(0).getName();
        if (name == "/ICCBased" && space.getArrayNItems() > 1 && space.getArrayItem(1).isStream()) {
            QPDFObjectHandle n = space.getArrayItem(1).getDict().getKey("/N");
            const long long count = n.isInteger() ? n.getIntValue() : 0;
            name = count == 1 ? "/DeviceGray" : count == 3 ? "/DeviceRGB" : count == 4 ? "/DeviceCMYK" : name;
        }
    }
    if (mask || name == "/DeviceGray" || name == "/CalGray") {
        form.samples = 1;
        form.model = mask ? "stencil mask" : "gray";
    } else if (name == "/DeviceRGB" || name == "/CalRGB") {
        form.samples = 3;
        form.model = "RGB";
    } else if (name == "/DeviceCMYK") {
        form.samples = 4;
        form.model = "CMYK";
    } else if (name == "/Indexed") {
        form.samples = 1;
        form.model = "palette";
    } else {
        form.samples = 1;
        form.model = name.empty() ? "unknown colour space" : name.substr(1);
    }
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() > 0) filter = filter.getArrayItem(filter.getArrayNItems() - 1);
    if (filter.isName()) {
        const std::string f = filter.getName();
        form.compression = f == "/CCITTFaxDecode" ? "CCITT fax" : f == "/DCTDecode" ? "JPEG" :
                           f == "/FlateDecode" ? "Flate" : f.substr(1);
    }
    return form;
}

// A PDF opens with its header within its first 1024 bytes.
bool startsLikePdf(FILE *file) {
    std::string head(1024, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file));
    return head.find("%PDF-") != std::string::npos;
}

// A cut file has lost its last lines: the end-of-file marker is not among its last 1024 bytes.
bool endsLikePdf(FILE *file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return true;  // not seekable: leave it to qpdf
    const long size = std::ftell(file);
    const long from = size > 1024 ? size - 1024 : 0;
    if (size < 0 || std::fseek(file, from, SEEK_SET) != 0) return true;
    std::string tail(static_cast<size_t>(size - from), '\0');
    tail.resize(std::fread(tail.data(), 1, tail.size(), file));
    return tail.find("%%EOF") != std::string::npos;
}

Outcome openPdf(const std::string &path, QPDF &pdf) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Outcome::failed(about(path, std::strerror(errno)));
    const bool starts = startsLikePdf(file), ends = endsLikePdf(file);
    const bool empty = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0;
    std::fclose(file);
    if (empty) return Outcome::failed(about(path, "the file is empty"));
    if (!starts) return Outcome::failed(about(path, "not a PDF file (no %PDF- header)"));
    pdf.setSuppressWarnings(true);
    try {
        pdf.processFile(path.c_str());
        if (pdf.isEncrypted()) return Outcome::failed(about(path, "the PDF is encrypted; decrypt it first"));
        if (pdf.anyWarnings() && !ends) {
            return Outcome::failed(about(path, "the PDF is truncated (no end-of-file marker, and qpdf had to repair it)"));
        }
    } catch (QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password) {
            return Outcome::failed(about(path, "the PDF is encrypted and needs a password"));
        }
        return Outcome::failed(about(path, std::string(ends ? "not a readable PDF: " : "the PDF is truncated: ") +
                                               e.getMessageDetail()));
    } catch (std::exception &e) {
        return Outcome::failed(about(path, std::string(ends ? "not a readable PDF: " : "the PDF is truncated: ") + e.what()));
    }
    return Outcome::success();
}

// Resolutions within 0.1 % of a whole number are that number (page sizes
// are rounded to hundredths of a point); one no page could show (an image
// forged to a speck or a mile) is unknown, 0.
double roundedDpi(double dpi) {
    if (!(dpi >= 0.01 && dpi <= 1e6)) return 0;
    const double whole = std::round(dpi);
    return std::fabs(dpi - whole) <= 0.001 * whole ? whole : dpi;
}

Outcome readPage(const std::string &path, QPDFPageObjectHelper &page, int index, int dpi, int count,
                 PdfRenderer &renderer, Image &out) {
    const std::string where = path + ": page " + std::to_string(index + 1);
    PageImage found;
    try {
        found = findPageImage(page);
    } catch (std::exception &e) {
        found.why = std::string("qpdf cannot parse its content (") + e.what() + ")";
    }
    std::string why = found.why;
    if (found.found) {
        std::string unsupported;
        Outcome r = decodePdfImage(where, found.image, found.fillBlack, out, unsupported);
        if (!r.ok()) return r;
        if (unsupported.empty()) {
            try {
                out.meta.file = imageForm(found.image);
            } catch (const std::exception &) {
                out.meta.file = FileForm{};  // only for info: a dictionary qpdf cannot read says nothing
            }
            out.meta.dpiX = roundedDpi(out.width() / found.shownWidth);
            out.meta.dpiY = roundedDpi(out.height() / found.shownHeight);
            out.meta.pages = count;
            if (found.quarters == 0) return Outcome::success();
            // A page shown turned gives its image turned the same way.
            Image turned;
            r = turnClockwise(where, out, found.quarters, turned);
            out = std::move(turned);
            return r;
        }
        why = "its image is not one this reader decodes (" + unsupported + ")";
        out.reset();
    }
    Outcome r = renderer.render(index, dpi, out);
    if (!r.ok()) return r;
    out.meta.pages = count;
    out.meta.note = "page " + std::to_string(index + 1) + " rendered at " + std::to_string(dpi) +
                    " dpi: " + why;
    return Outcome::success();
}

Outcome readPages(const std::string &path, const std::vector<int> &selected, int dpi,
                  std::vector<Image> &pages) {
    QPDF pdf;
    Outcome r = openPdf(path, pdf);
    if (!r.ok()) return r;
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
    const int count = static_cast<int>(all.size());
    if (count == 0) return Outcome::failed(about(path, "the PDF has no pages"));
    std::vector<int> wanted = selected;
    if (wanted.empty()) {
        for (int i = 1; i <= count; ++i) wanted.push_back(i);
    }
    for (int p : wanted) {
        if (p < 1 || p > count) {
            return Outcome::failed(about(path, "there is no page " + std::to_string(p) + " (the PDF has " +
                                                   std::to_string(count) + (count == 1 ? " page)" : " pages)")));
        }
    }
    PdfRenderer renderer(path);
    std::vector<Image> read;
    read.reserve(wanted.size());
    for (int p : wanted) {
        Image image;
        r = readPage(path, all[static_cast<size_t>(p - 1)], p - 1, dpi, count, renderer, image);
        if (!r.ok()) return r;
        image.meta.format = FileFormat::Pdf;
        image.meta.page = p;
        read.push_back(std::move(image));
    }
    pages = std::move(read);
    return Outcome::success();
}

}  // namespace

Outcome readPdfPages(const std::string &path, const std::vector<int> &selected, int dpi,
                     std::vector<Image> &pages) {
    if (dpi <= 0) return Outcome::failed(about(path, "the rendering resolution must be positive"));
    try {
        return readPages(path, selected, dpi, pages);
    } catch (std::exception &e) {
        return Outcome::failed(about(path, std::string("damaged PDF: ") + e.what()));
    } catch (...) {
        return Outcome::failed(about(path, "damaged PDF"));
    }
}

Outcome countPdfPages(const std::string &path, int &count) {
    try {
        QPDF pdf;
        Outcome r = openPdf(path, pdf);
        if (!r.ok()) return r;
        const size_t n = QPDFPageDocumentHelper(pdf).getAllPages().size();
        if (n == 0) return Outcome::failed(about(path, "the PDF has no pages"));
        count = static_cast<int>(n);
        return Outcome::success();
    } catch (std::exception &e) {
        return Outcome::failed(about(path, std::string("damaged PDF: ") + e.what()));
    } catch (...) {
        return Outcome::failed(about(path, "damaged PDF"));
    }
}

}  // namespace qxtool
