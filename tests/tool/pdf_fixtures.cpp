// Building the PDF test files with qpdf's object API and coding their image
// data with libtiff, libjpeg and qpdf's deflate. O(file) per fixture; the
// loops are the coders'.
#include "pdf_fixtures.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

// fontconfig, which poppler asks for the fonts of the text pages, keeps its
// configuration until exit on purpose: not a leak of this suite's.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions() {
    // LeakSanitizer looks this function up by name and reads one suppression per line. A leak is
    // ignored when the pattern matches a frame of its allocation stack, here by library name.
    return "leak:libfontconfig.so\n";
}

namespace pdftest {

// Gives each page its own resources, where images are named /Im0, /Im1 and so on and forms /Fm0,
// /Fm1. The page's content has to use these names. Nothing is written to path until every page has
// been built.
bool buildPdf(const std::string &path, const std::vector<Page> &pages, Lock lock) {
    try {
        QPDF pdf;
        pdf.emptyPDF();
        for (const Page &p : pages) {
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            for (size_t i = 0; i < p.images.size(); ++i) {
                // The data is taken as already encoded, so a /Filter in the given dictionary must
                // match how the caller coded it.
                QPDFObjectHandle image = pdf.newStream(p.images[i].data);
                QPDFObjectHandle given = QPDFObjectHandle::parse(p.images[i].dict);
                QPDFObjectHandle dict = image.getDict();
                for (const std::string &key : given.getKeys()) {
                    QPDFObjectHandle value = given.getKey(key);
                    // Streams in the dictionary (ICC profiles) are written as such.
                    if (key == "/ColorSpace" && value.isArray() && value.getArrayNItems() == 2 &&
                        value.getArrayItem(0).isNameAndEquals("/ICCBased")) {
                        // A parsed string cannot contain a stream, so the caller writes the
                        // component count in its place: [/ICCBased 3] becomes an array with a new
                        // stream whose /N is 3. The profile itself is 128 zero bytes.
                        QPDFObjectHandle profile = pdf.newStream(std::string(128, '\0'));
                        profile.getDict().replaceKey("/N", value.getArrayItem(1));
                        value = QPDFObjectHandle::newArray({value.getArrayItem(0), profile});
                    }
                    dict.replaceKey(key, value);
                }
                // Set after the copied keys, so these two win over whatever the given dictionary
                // says.
                dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
                xobjects.replaceKey("/Im" + std::to_string(i), image);
            }
            for (size_t i = 0; i < p.forms.size(); ++i) {
                QPDFObjectHandle form = pdf.newStream(p.forms[i].data);
                QPDFObjectHandle given = QPDFObjectHandle::parse(p.forms[i].dict);
                for (const std::string &key : given.getKeys()) form.getDict().replaceKey(key, given.getKey(key));
                form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                xobjects.replaceKey("/Fm" + std::to_string(i), form);
            }
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            if (!p.extGStates.empty()) resources.replaceKey("/ExtGState", QPDFObjectHandle::parse(p.extGStates));
            if (p.helvetica) {
                resources.replaceKey("/Font", QPDFObjectHandle::parse(
                                                  "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"));
            }
            // The page tree refers to its pages by reference, so the page must be an indirect
            // object.
            QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/MediaBox", QPDFObjectHandle::parse(p.mediaBox));
            if (p.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(p.rotate));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", pdf.newStream(p.content));
            // The false means append at the end, which keeps the order of the vector.
            QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        }
        QPDFWriter writer(pdf, path.c_str());
        // Has to come before write(). Without Lock::UserPassword the user password is empty, so
        // the file is encrypted but opens without asking. Text extraction and general modification
        // are denied in either case.
        if (lock != Lock::None) {
            writer.setR6EncryptionParameters(lock == Lock::UserPassword ? "secret" : "", "owner", true, false,
                                             true, true, true, false, qpdf_r3p_full, true);
        }
        writer.write();
        return true;
    } catch (std::exception &e) {
        // Records a test failure without stopping the test, so the caller still gets false.
        ADD_FAILURE() << "qpdf: " << e.what();
        return false;
    }
}

// Produces a zlib stream, the form that /FlateDecode reads. The buffer is declared before the
// flate stage because that stage writes into it.
std::string deflate(const std::string &raw) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
    // Flushes what the coder still holds. The buffer can be fetched only after this.
    flate.finish();
    auto b = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
}

// Packs pixels with the leftmost in the highest bit, and a set bit is black. At width 10 a row
// takes 2 bytes, and pixel 9 is bit 0x80 >> 1 = 0x40 of the second.
std::string bilevelRows(int width, int height, const std::function<bool(int, int)> &black) {
    const int rowBytes = (width + 7) / 8;
    std::string rows(static_cast<size_t>(rowBytes) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (black(x, y)) rows[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    return rows;
}

// Lets libtiff code the rows into a temporary TIFF, then takes the coded strip out of it
// undecoded. The rows must be packed as bilevelRows does. The result is empty when the temporary
// file cannot be created or opened again.
std::string g3Data(int width, int height, const std::string &rows, bool twoD) {
    char name[] = "/tmp/qximg-g3-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    // mkstemp has created the file and filled in its name. libtiff opens it by that name, so the
    // descriptor is not needed.
    close(fd);
    std::string data;
    if (TIFF *t = TIFFOpen(name, "w")) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        // Makes a set bit mean black, in line with bilevelRows.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, twoD ? GROUP3OPT_2DENCODING : 0);
        // Puts the whole image into strip 0, the one strip read back below.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
        const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
        std::string row;
        for (int y = 0; y < height; ++y) {
            row = rows.substr(rowBytes * y, rowBytes);
            TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
        }
        // Closing writes out the strip and the directory, so it must happen before the file is
        // opened again.
        TIFFClose(t);
    }
    if (TIFF *t = TIFFOpen(name, "r")) {
        data.resize(static_cast<size_t>(TIFFGetStrileByteCount(t, 0)));
        TIFFReadRawStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size()));
        TIFFClose(t);
    }
    std::remove(name);
    return data;
}

// Expects width * height * 4 bytes, the four samples of each pixel side by side.
std::string cmykJpeg(int width, int height, const std::vector<uint8_t> &samples) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output itself and may move it as it grows, so out and size are valid
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // For CMYK input the defaults keep the file in CMYK too, so the samples go in without colour
    // conversion.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(y) * width * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string data(reinterpret_cast<const char *>(out), size);
    // The memory destination allocates with malloc and leaves the buffer to the caller, even after
    // jpeg_destroy_compress.
    std::free(out);
    return data;
}

}  // namespace pdftest
