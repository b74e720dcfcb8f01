// JPEG over memory for PDF images through libjpeg's memory source and
// destination; errors come back by longjmp, and a corrupt or cut stream
// fails. O(pixels) per call; the hot loops are libjpeg's coders.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include "io/pdf_codecs.h"

namespace qxtool {
namespace {

struct JpegErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void pdfJpegFail(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// A corrupt or cut stream (any warning but extraneous bytes) fails.
extern "C" void pdfJpegNotice(j_common_ptr cinfo, int level) {
    if (level >= 0 || cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
    pdfJpegFail(cinfo);
}

void hookErrors(jpeg_common_struct *cinfo, JpegErrors *errors) {
    cinfo->err = jpeg_std_error(&errors->base);
    errors->base.error_exit = pdfJpegFail;
    errors->base.emit_message = pdfJpegNotice;
}

// Only plain locals between setjmp and longjmp.
bool jpegHeader(jpeg_decompress_struct *cinfo, JpegErrors *errors, const uint8_t *data, size_t size) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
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
        JSAMPROW row = samples + rowBytes * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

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

Outcome decodeJpeg(const std::string &path, const uint8_t *data, size_t size,
                   const std::function<Outcome(uint32_t, uint32_t)> &fits, JpegPixels &out) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    hookErrors(reinterpret_cast<jpeg_common_struct *>(&cinfo), &errors);
    struct Guard {
        jpeg_decompress_struct *c;
        ~Guard() { jpeg_destroy_decompress(c); }
    } guard{&cinfo};
    if (size == 0 || !jpegHeader(&cinfo, &errors, data, size)) {
        return Outcome::failed(about(path, std::string("damaged JPEG image: ") +
                                               (size == 0 ? "no data" : errors.message)));
    }
    Outcome size_ok = fits(cinfo.image_width, cinfo.image_height);
    if (!size_ok.ok()) return size_ok;
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    out.components = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : cinfo.out_color_space == JCS_CMYK ? 4 : 3;
    const size_t rowBytes = static_cast<size_t>(out.width) * static_cast<size_t>(out.components);
    out.samples.assign(rowBytes * out.height, 0);
    if (!jpegRows(&cinfo, &errors, out.samples.data(), rowBytes)) {
        out.samples.clear();
        return Outcome::failed(about(path, std::string("damaged JPEG image: ") + errors.message));
    }
    return Outcome::success();
}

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
    std::free(out);
    if (!done) why = errors.message;
    return done;
}

}  // namespace qxtool
