// CCITT fax and JPEG over memory for PDF images: fax data is wrapped as a
// one-strip TIFF written and read back through libtiff's client I/O; JPEG
// goes through libjpeg's memory source and destination. O(pixels) per call;
// the hot loops are libtiff's and libjpeg's coders.
#include "io/pdf_codecs.h"

#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace qxtool {
namespace {

// ---- libtiff on a growing byte buffer -------------------------------------

struct MemoryFile {
    // The buffer is the whole file. It outlives each libtiff handle opened on it, so a TIFF can be
    // written through one handle, closed, and read back through a second one.
    std::string bytes;
    // The position libtiff reads and writes at. It may stand past the end of `bytes` after a seek.
    uint64_t at = 0;
    std::string message;  // the first error or warning libtiff gave
    // Stays set for the life of the buffer, so a complaint made while writing still counts when
    // the file is read back.
    bool complained = false;
};

// Hands out at most what is left: with 10 bytes held and the position at 8, a request for 4 copies
// 2, returns 2 and leaves the position at 10. At or past the end it returns 0, which libtiff sees
// as a short read.
extern "C" tmsize_t memoryRead(thandle_t h, void *buffer, tmsize_t n) {
    auto *m = static_cast<MemoryFile *>(h);
    if (n <= 0 || m->at >= m->bytes.size()) return 0;
    const uint64_t left = m->bytes.size() - m->at;
    const uint64_t take = static_cast<uint64_t>(n) < left ? static_cast<uint64_t>(n) : left;
    std::memcpy(buffer, m->bytes.data() + m->at, take);
    m->at += take;
    return static_cast<tmsize_t>(take);
}

// Overwrites in place and grows only when needed: with 8 bytes held and the position at 6, writing
// 4 replaces bytes 6 and 7 and extends the buffer to 10. If a seek went past the end, resize fills
// the gap with zeros.
extern "C" tmsize_t memoryWrite(thandle_t h, void *buffer, tmsize_t n) {
    auto *m = static_cast<MemoryFile *>(h);
    if (n <= 0) return 0;
    const uint64_t end = m->at + static_cast<uint64_t>(n);
    if (end > m->bytes.size()) m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->at, buffer, static_cast<size_t>(n));
    m->at = end;
    return n;
}

// SEEK_SET keeps the base at 0. The sum is unsigned, so one that wraps lands below the base and is
// refused, as is a position above 2^40 bytes; a refused seek leaves the position where it was.
extern "C" toff_t memorySeek(thandle_t h, toff_t offset, int whence) {
    auto *m = static_cast<MemoryFile *>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = m->at;
    if (whence == SEEK_END) base = m->bytes.size();
    const uint64_t to = base + offset;
    if (to < base || to > (uint64_t{1} << 40)) return static_cast<toff_t>(-1);
    m->at = to;
    return to;
}

// Closing must leave the bytes alone, because the callers open the same buffer again for reading.
extern "C" int memoryClose(thandle_t) { return 0; }
extern "C" toff_t memorySize(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes.size(); }
// 0 tells libtiff that mapping is not available, so it goes through memoryRead instead.
extern "C" int memoryMap(thandle_t, void **, toff_t *) { return 0; }
extern "C" void memoryUnmap(thandle_t, void *, toff_t) {}

// Called by libtiff for errors and warnings alike. The first message is kept because later ones
// tend to be consequences of it; text beyond 255 characters is cut.
extern "C" int memoryComplaint(TIFF *, void *user, const char *, const char *fmt, va_list ap) {
    auto *m = static_cast<MemoryFile *>(user);
    if (!m->complained) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        m->message = text;
        m->complained = true;
    }
    return 1;  // handled here: the process-wide handlers stay quiet
}

struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// Starts at the beginning of the buffer for either mode. The handle keeps the address of `m` for
// its callbacks and complaints, so `m` must outlive the handle and must not move. Returns an empty
// handle when the options cannot be allocated or libtiff refuses the file.
TiffHandle openMemory(MemoryFile &m, const char *mode) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    // No single allocation by libtiff may exceed 1 GiB, whatever sizes the data claims.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), memoryComplaint, &m);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), memoryComplaint, &m);
    m.at = 0;
    return TiffHandle(TIFFClientOpenExt("memory", mode, &m, memoryRead, memoryWrite, memorySeek,
                                        memoryClose, memorySize, memoryMap, memoryUnmap,
                                        options.get()));
}

// Describes a bilevel image held in one strip. MINISWHITE is what makes 1 bits black, and a strip
// as high as the image lets the fax data be stored as a single piece. For k, -1 selects Group 4, 0
// one-dimensional Group 3 and 4 two-dimensional Group 3.
void setFaxFields(TIFF *t, uint32_t columns, uint32_t rows, int k) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, columns);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k < 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    // The Group 3 options belong to the codec, so they can be set only after the compression has
    // been chosen.
    if (k >= 0) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, k > 0 ? GROUP3OPT_2DENCODING : 0);
}

std::string said(const MemoryFile &m, const char *otherwise) {
    return m.message.empty() ? std::string(otherwise) : m.message;
}

// One attempt in a given fax mode: store the data untouched as strip 0, close the file, reopen it
// and let libtiff decode the strip. `rows` is sized only once the file has been reopened, and
// after a failure there it may hold partly decoded rows.
bool decodeFaxOnce(const uint8_t *data, size_t size, const FaxParams &p, int mode,
                   std::vector<uint8_t> &rows, std::string &why) {
    MemoryFile m;
    {
        TiffHandle w = openMemory(m, "w");
        if (!w) {
            why = said(m, "cannot set up the fax decoder");
            return false;
        }
        setFaxFields(w.get(), p.columns, p.rows, p.k);
        // A raw write stores the bytes without coding them. libtiff takes a non-const pointer,
        // hence the cast.
        if (TIFFWriteRawStrip(w.get(), 0, const_cast<uint8_t *>(data), static_cast<tmsize_t>(size)) < 0) {
            why = said(m, "cannot hold the fax data");
            return false;
        }
    }
    // The writer closed at the end of the block above, which is when libtiff writes the directory.
    // Trouble during that close shows only in this flag, and checking it here means a later
    // complaint comes from reading.
    if (m.complained) {
        why = m.message;
        return false;
    }
    TiffHandle r = openMemory(m, "r");
    if (!r) {
        why = said(m, "cannot read the fax data back");
        return false;
    }
    // The fax mode is a setting of the open handle and is not stored in the file, so it has to be
    // given to the reader before the strip is decoded.
    TIFFSetField(r.get(), TIFFTAG_FAXMODE, mode);
    // Rows are padded to whole bytes: 1728 columns take 216 bytes and 1729 take 217.
    const size_t rowBytes = (static_cast<size_t>(p.columns) + 7) / 8;
    const size_t total = rowBytes * p.rows;
    rows.assign(total, 0);
    const tmsize_t got = TIFFReadEncodedStrip(r.get(), 0, rows.data(), static_cast<tmsize_t>(total));
    // A warning counts as damage too, even if the full number of bytes came back.
    if (got < 0 || static_cast<size_t>(got) != total || m.complained) {
        why = "damaged CCITT fax data: " + said(m, "short of rows");
        return false;
    }
    return true;
}

// ---- libjpeg with errors by longjmp --------------------------------------

struct JpegErrors {
    // Must stay the first member: jpegFail turns libjpeg's pointer to it back into a pointer to
    // the whole struct.
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit never returns. The text is formatted first, since the
// caller reads it from `message` after the jump.
extern "C" void jpegFail(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// A corrupt or cut stream (any warning but extraneous bytes) fails.
extern "C" void jpegNotice(j_common_ptr cinfo, int level) {
    // Levels of 0 and up are trace messages; warnings come as -1. Without the jump below, libjpeg
    // would carry on after a cut stream and fill in the missing part of the picture.
    if (level >= 0 || cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
    jpegFail(cinfo);
}

// Must run before the codec struct is created, because creation itself can fail through these
// handlers. The two overrides follow jpeg_std_error, which would otherwise reset them.
void hookErrors(jpeg_common_struct *cinfo, JpegErrors *errors) {
    cinfo->err = jpeg_std_error(&errors->base);
    errors->base.error_exit = jpegFail;
    errors->base.emit_message = jpegNotice;
}

// Only plain locals between setjmp and longjmp.
bool jpegHeader(jpeg_decompress_struct *cinfo, JpegErrors *errors, const uint8_t *data, size_t size) {
    // Each step that calls libjpeg sets its own jump target, since a target is dead once the
    // function that set it has returned.
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    // The output space has to be chosen between reading the header and starting to decompress.
    // libjpeg turns YCCK into CMYK but neither into RGB, so four-channel images stay four-channel.
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo->out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo->out_color_space = JCS_CMYK; break;
    default: cinfo->out_color_space = JCS_RGB; break;
    }
    return true;
}

bool jpegRows(jpeg_decompress_struct *cinfo, JpegErrors *errors, uint8_t *samples, size_t rowBytes) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        // libjpeg advances output_scanline as it delivers rows, so the target moves with it: at
        // 300 bytes a row, row 2 goes to offset 600.
        JSAMPROW row = samples + rowBytes * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// `out` and `outSize` belong to the caller, so the buffer libjpeg allocates can still be reached
// after this returns. `row` is asked for each row once, from the top down.
bool jpegWrite(jpeg_compress_struct *cinfo, JpegErrors *errors, unsigned char **out,
               unsigned long *outSize, uint32_t width, uint32_t height, int components, int quality,
               const std::function<const uint8_t *(uint32_t)> *row) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, outSize);
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = components;
    cinfo->in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so it is set first. They also reset the
    // quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    for (uint32_t y = 0; y < height; ++y) {
        JSAMPROW line = const_cast<JSAMPROW>((*row)(y));
        jpeg_write_scanlines(cinfo, &line, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

// Tries the data with end-of-line codes expected, then for Group 3 once more without them. When
// both attempts fail, `why` keeps the reason of the first one.
bool decodeFax(const uint8_t *data, size_t size, const FaxParams &params,
               std::vector<uint8_t> &rows, std::string &why) {
    if (params.columns == 0 || params.rows == 0) {
        why = "CCITT fax data without a size";
        return false;
    }
    const int align = params.byteAlign ? FAXMODE_BYTEALIGN : 0;
    if (decodeFaxOnce(data, size, params, FAXMODE_CLASSIC | align, rows, why)) return true;
    // Group 3 rows need not start with an end-of-line code.
    if (params.k >= 0) {
        std::string again;
        if (decodeFaxOnce(data, size, params, FAXMODE_NOEOL | align, rows, again)) return true;
    }
    return false;
}

// Lets libtiff code the rows into a TIFF in memory, then reopens that file and takes just the
// strip's raw bytes, leaving the TIFF header and directory behind.
bool encodeG4(uint32_t columns, uint32_t rows, const std::function<const uint8_t *(uint32_t)> &row,
              std::string &data, std::string &why) {
    MemoryFile m;
    {
        TiffHandle w = openMemory(m, "w");
        if (!w) {
            why = said(m, "cannot set up the G4 coder");
            return false;
        }
        setFaxFields(w.get(), columns, rows, -1);
        for (uint32_t y = 0; y < rows; ++y) {
            if (TIFFWriteScanline(w.get(), const_cast<uint8_t *>(row(y)), y, 0) < 0) {
                why = said(m, "G4 coding failed");
                return false;
            }
        }
        // Flushing here gives a result that can be checked; closing the handle returns nothing.
        if (!TIFFFlush(w.get())) {
            why = said(m, "G4 coding failed");
            return false;
        }
    }
    TiffHandle r = openMemory(m, "r");
    if (!r || m.complained) {
        why = said(m, "G4 coding failed");
        return false;
    }
    const uint64_t bytes = TIFFGetStrileByteCount(r.get(), 0);
    data.assign(static_cast<size_t>(bytes), '\0');
    // An empty strip or a short read is a failure, so success always comes with data.
    if (bytes == 0 || TIFFReadRawStrip(r.get(), 0, data.data(), static_cast<tmsize_t>(bytes)) !=
                          static_cast<tmsize_t>(bytes)) {
        why = said(m, "G4 coding failed");
        return false;
    }
    return true;
}

Outcome decodeJpeg(const std::string &path, const uint8_t *data, size_t size,
                   const std::function<Outcome(uint32_t, uint32_t)> &fits, JpegPixels &out) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    hookErrors(reinterpret_cast<jpeg_common_struct *>(&cinfo), &errors);
    // Releases the decoder on every return below. With empty input the decoder is never created,
    // and destroying the zeroed struct does nothing.
    struct Guard {
        jpeg_decompress_struct *c;
        ~Guard() { jpeg_destroy_decompress(c); }
    } guard{&cinfo};
    if (size == 0 || !jpegHeader(&cinfo, &errors, data, size)) {
        return Outcome::failed(about(path, std::string("damaged JPEG image: ") +
                                               (size == 0 ? "no data" : errors.message)));
    }
    // Only the header has been read here, so an oversized image is refused before its pixels are
    // allocated.
    Outcome size_ok = fits(cinfo.image_width, cinfo.image_height);
    if (!size_ok.ok()) return size_ok;
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    out.components = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : cinfo.out_color_space == JCS_CMYK ? 4 : 3;
    const size_t rowBytes = static_cast<size_t>(out.width) * static_cast<size_t>(out.components);
    // A 2000 by 3000 RGB image takes 6000 bytes a row and 18,000,000 in all.
    out.samples.assign(rowBytes * out.height, 0);
    if (!jpegRows(&cinfo, &errors, out.samples.data(), rowBytes)) {
        // No half-decoded pixels are left behind, though the width, height and components stay
        // set.
        out.samples.clear();
        return Outcome::failed(about(path, std::string("damaged JPEG image: ") + errors.message));
    }
    return Outcome::success();
}

// On failure `data` is left as it was and `why` gets libjpeg's message.
bool encodeJpeg(uint32_t width, uint32_t height, int components, int quality,
                const std::function<const uint8_t *(uint32_t)> &row, std::string &data,
                std::string &why) {
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    hookErrors(reinterpret_cast<jpeg_common_struct *>(&cinfo), &errors);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const bool done = jpegWrite(&cinfo, &errors, &out, &outSize, width, height, components, quality, &row);
    jpeg_destroy_compress(&cinfo);
    if (done && out != nullptr) data.assign(reinterpret_cast<const char *>(out), outSize);
    // libjpeg's memory destination allocates with malloc and leaves the buffer to the caller;
    // destroying the compressor does not free it.
    std::free(out);
    if (!done) why = errors.message;
    return done;
}

}  // namespace qxtool
