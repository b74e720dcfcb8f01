// libFuzzer target: the tool's PDF reader on arbitrary files (qpdf parsing,
// the scanned-page walk, the image decoders, poppler rendering at 9 dpi) and
// its page count.
// Built with QXFUZZ_PDF_SEEDS it is instead the program that writes the seed
// PDFs. O(file + pixels) per input; the libraries hold the loops.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/image.h"
#include "io/pdf.h"
#include "memory_file.h"
#include "qxkrn_diag.h"

#ifdef QXFUZZ_PDF_SEEDS
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#endif

#ifndef QXFUZZ_PDF_SEEDS

namespace {

// Aborting, not returning an error, is what makes libFuzzer treat the broken rule as a crash and
// keep the input that caused it.
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_pdf_reader: %s\n", what);
    std::abort();
}

using qxfuzz::MemoryFile;

// The kernel's own check comes first because the stride and height read below are only meaningful
// once it has passed.
void checkImage(const qxtool::Image &image) {
    const BitmapDescriptor *d = image.desc();
    if (!image.valid() || Zo_CheckBitmap(d) != RC_SUCCESS) fail("reader made a bitmap the kernel refuses");
    std::vector<uint8_t> row(static_cast<size_t>(d->BytesPerLine));
    for (int32_t y = 0; y < d->Height; ++y)
        if (!image.readRow(y, row.data())) fail("a row of the image cannot be read");
    // This runs after the row loop, so it covers locks taken by readRow as well as those taken
    // while the page was made.
    if (Zo_GetBitmapLockCount(d) != 0) fail("reader left the bitmap locked");
    // The range test is written as a negated conjunction so that NaN, which fails both
    // comparisons, is reported too. Zero is accepted.
    for (double dpi : {image.meta.dpiX, image.meta.dpiY})
        if (!(dpi >= 0 && dpi <= 1e6)) fail("a resolution no file could hold");
}

}  // namespace

// fontconfig, which poppler asks for fonts a page names but does not
// embed, keeps its configuration until exit on purpose.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One descriptor serves the whole process: it is static, so each input refills the same file
    // and is opened by the same path.
    static MemoryFile file("fuzz-pdf");
    // Both baselines are taken before the inner block, whose closing brace destroys the page
    // images. Comparing inside the block would count live pages as leaks.
    const int64_t blocks = Zo_GetLiveBlockCount();
    const int64_t objects = Zo_GetLiveObjectCount();
    {
        // The first and last pages: enough to reach every reader path, few
        // enough to keep a many-page input within the memory limits.
        const std::string &path = file.fill(data, size);
        int count = 0;
        const qxtool::Outcome counted = qxtool::countPdfPages(path, count);
        if (counted.ok() && count < 1) fail("a page count below 1");
        // A five-page file asks for {1, 5}. A one-page file asks for {1} alone, which avoids a
        // duplicate. After a failed count, page 1 is still requested, so the reader also runs on
        // files the counter refused.
        std::vector<int> wanted = {1};
        if (counted.ok() && count > 1) wanted.push_back(count);
        std::vector<qxtool::Image> pages;
        // At 9 dpi a page side of 720 points becomes about 90 pixels, which keeps rendering cheap.
        const qxtool::Outcome r = qxtool::readPdfPages(path, wanted, 9, pages);
        if (r.ok() && pages.size() != wanted.size()) fail("read succeeded without every page asked");
        if (r.ok() && !counted.ok()) fail("pages read from a file that could not be counted");
        if (!r.ok() && !pages.empty()) fail("pages left after a failed read");
        if (!r.ok() && (r.message.empty() || r.message.find('\n') != std::string::npos)) {
            fail("failure without a one-line message");
        }
        for (const qxtool::Image &page : pages) checkImage(page);
    }
    if (Zo_GetLiveBlockCount() != blocks) fail("kernel blocks leaked");
    if (Zo_GetLiveObjectCount() != objects) fail("kernel objects leaked");
    return 0;
}

#else

namespace {

// A depth of 0 means 8-bit gray. The 1-bit and 4-bit palettes have 2 and 16 entries, so every
// index the byte pattern can produce has a colour.
qxtool::Image pattern(int w, int h, int bits) {
    qxtool::Image im;
    const uint8_t bw[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    uint8_t entries[64] = {};
    // Entries are four bytes wide and only bytes 0 and 2 are set: entry 15 holds 240, 0, 135, 0.
    for (int i = 0; i < 16; ++i) entries[4 * i] = static_cast<uint8_t>(i * 16), entries[4 * i + 2] = static_cast<uint8_t>(i * 9);
    if (bits == 1) im.make(w, h, 1, ZO_ORDER_RGB, bw, 2);
    else if (bits == 4) im.make(w, h, 4, ZO_ORDER_RGB, entries, 16);
    else im.make(w, h, bits, ZO_ORDER_RGB);
    im.meta.grayFile = bits == 0;
    std::vector<uint8_t> row(static_cast<size_t>(im.rowBytes()));
    for (int y = 0; y < h; ++y) {
        // The XOR makes rows differ from each other: byte 2 of row 3 is 26 ^ 21 = 15.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 13) ^ (y * 7));
        im.writeRow(y, row.data(), static_cast<uint32_t>(row.size()));
    }
    im.meta.dpiX = im.meta.dpiY = 100;
    return im;
}

// The descriptor is opened and closed here on both outcomes of writePdf. O_TRUNC drops the
// contents of an earlier seed with the same name.
bool writeWith(const std::string &path, const std::vector<const qxtool::Image *> &pages, bool jpeg) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    qxtool::PdfWriteOptions options;
    options.jpeg = jpeg;
    options.quality = 40;
    const qxtool::Outcome r = qxtool::writePdf(pages, path, fd, options);
    close(fd);
    if (!r.ok()) std::fprintf(stderr, "%s\n", r.message.c_str());
    return r.ok();
}

// Pages the writer does not make: text, a stencil mask, CMYK and Indexed samples, two images.
bool writeBuilt(const std::string &path) {
    QPDF pdf;
    pdf.emptyPDF();
    // Each pair is a content stream and the dictionary of its image, empty for no image. Text mode
    // 3 on the fourth page is invisible, and the last page draws one image twice, each 36 points
    // wide, to fill the 72-point page.
    const char *pages[][2] = {
        {"BT /F1 12 Tf 10 10 Td (seed) Tj ET 1 0 0 rg 0 0 5 5 re f", ""},
        {"q 72 0 0 72 0 0 cm /Im0 Do Q", "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /Decode [1 0] >>"},
        {"q 72 0 0 72 0 0 cm /Im0 Do Q", "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceCMYK /BitsPerComponent 8 >>"},
        {"q 72 0 0 72 0 0 cm /Im0 Do Q BT 3 Tr /F1 9 Tf (ocr) Tj ET", "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace [/Indexed /DeviceRGB 1 <00FF00FF0000>] /BitsPerComponent 1 >>"},
        {"q 36 0 0 72 0 0 cm /Im0 Do Q q 36 0 0 72 36 0 cm /Im0 Do Q", "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16 /Decode [1 0] >>"},
    };
    for (const auto &p : pages) {
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
        if (*p[1] != '\0') {
            // The largest sample data needed is the CMYK image, 4 x 4 x 4 = 64 bytes, so one
            // length serves every image here. A larger image in the table needs a longer string.
            QPDFObjectHandle image = pdf.newStream(std::string(64, '\x5a'));
            QPDFObjectHandle given = QPDFObjectHandle::parse(p[1]);
            // Keys are copied one by one into the dictionary the stream already has, so the stream
            // object stays as qpdf made it.
            for (const std::string &key : given.getKeys()) image.getDict().replaceKey(key, given.getKey(key));
            QPDFObjectHandle x = QPDFObjectHandle::newDictionary();
            x.replaceKey("/Im0", image);
            resources.replaceKey("/XObject", x);
        }
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 72 72] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(p[0]));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    // Uncompressed content leaves the page operators as plain bytes, so a small mutation can
    // change an operator without first breaking a Flate stream.
    writer.setCompressStreams(false);
    // A fixed file ID keeps it from differing between runs.
    writer.setStaticID(true);
    writer.write();
    return true;
}

}  // namespace

// fuzz_pdf_seeds <folder>: writes the seed PDFs there.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_pdf_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    qxtool::Image bw = pattern(40, 30, 1), gray = pattern(16, 12, 0), rgb = pattern(8, 8, 24),
                  palette = pattern(10, 6, 4);
    // The chain stops at the first failure. The folder must already exist, since open creates only
    // the file.
    bool ok = writeWith(dir + "/g4.pdf", {&bw}, false) && writeWith(dir + "/flate.pdf", {&gray, &palette, &rgb}, false) &&
              writeWith(dir + "/jpeg.pdf", {&gray, &rgb}, true);
    // qpdf reports errors by throwing, unlike writeWith, so its failures are turned into the same
    // flag here.
    try {
        ok = ok && writeBuilt(dir + "/built.pdf");
    } catch (std::exception &e) {
        std::fprintf(stderr, "qpdf: %s\n", e.what());
        ok = false;
    }
    return ok ? 0 : 1;
}

#endif
