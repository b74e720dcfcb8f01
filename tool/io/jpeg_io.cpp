// JPEG through libjpeg(-turbo): gray and colour (CMYK and YCCK turned into
// RGB), written as gray when every colour of the image is gray. O(pixels);
// the hot loops are libjpeg's.
#include <cstdio>
#include <csetjmp>
#include <algorithm>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "io/exif_orientation.h"
#include "io/formats.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

// Errors arrive by longjmp, so the functions that call libjpeg hold only
// plain locals. A corrupt or truncated stream (any warning but extraneous
// bytes) is an error, not a gray patch.
struct JpegErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    jpeg_progress_mgr scans;  // reading: the scan limit below
    bool tooManyScans;
};

// Every scan of a progressive file is a pass over the whole image's
// coefficients, so a few megabytes of tiny scans can cost minutes. Standard
// scripts have 10 scans (6 for gray) and encoders that tune their scripts
// stay far below 100, so 100 refuses no real picture and caps the work at
// 100 passes. The progress monitor is called while the scans are read.
constexpr int kMaxScans = 100;

extern "C" void jpegScanLimit(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
    auto *e = reinterpret_cast<JpegErrors *>(cinfo->err);
    e->tooManyScans = true;
    std::longjmp(e->jump, 1);
}

extern "C" void jpegExit(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

extern "C" void jpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
    jpegExit(cinfo);
}

struct JpegRead {
    uint32_t width, height;
    int components;       // 1 gray, 3 RGB, 4 CMYK
    bool invertedCmyk;    // Adobe's CMYK stores inverted values
    double dpiX, dpiY;
};

bool readHeader(jpeg_decompress_struct *cinfo, JpegErrors *errors, FILE *file, JpegRead *r) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(cinfo);
    cinfo->progress = &errors->scans;
    jpeg_stdio_src(cinfo, file);
    keepExifBlocks(cinfo);
    jpeg_read_header(cinfo, TRUE);
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo->out_color_space = JCS_GRAYSCALE; r->components = 1; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo->out_color_space = JCS_CMYK; r->components = 4; break;
    default: cinfo->out_color_space = JCS_RGB; r->components = 3; break;
    }
    r->invertedCmyk = cinfo->saw_Adobe_marker != 0;
    r->width = cinfo->image_width;
    r->height = cinfo->image_height;
    r->dpiX = r->dpiY = 0;
    if (cinfo->density_unit == 1 || cinfo->density_unit == 2) {
        const double scale = cinfo->density_unit == 2 ? 2.54 : 1.0;
        r->dpiX = cinfo->X_density * scale;
        r->dpiY = cinfo->Y_density * scale;
    }
    return true;
}

// Rows into the new (top-down) bitmap's rows in place: `stride` bytes apart.
bool readRows(jpeg_decompress_struct *cinfo, JpegErrors *errors, const JpegRead *r, uint8_t *line,
              uint8_t *rgb, const HeldRows *held, size_t stride) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int32_t y = static_cast<int32_t>(cinfo->output_scanline);
        JSAMPROW row = line;
        jpeg_read_scanlines(cinfo, &row, 1);
        if (r->components == 4) {
            for (uint32_t x = 0; x < r->width; ++x) {
                uint32_t c = line[4 * x], m = line[4 * x + 1], yy = line[4 * x + 2], k = line[4 * x + 3];
                if (!r->invertedCmyk) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                rgb[3 * x + 0] = static_cast<uint8_t>((c * k + 127) / 255);
                rgb[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
                rgb[3 * x + 2] = static_cast<uint8_t>((yy * k + 127) / 255);
            }
            std::memcpy(held->stored(y), rgb, std::min<size_t>(size_t{3} * r->width, stride));
        } else {
            std::memcpy(held->stored(y), line, std::min<size_t>(static_cast<size_t>(r->components) * r->width, stride));
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

bool writeAll(jpeg_compress_struct *cinfo, JpegErrors *errors, FILE *file, const Image *image,
              RowForms *forms, bool gray, int quality) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = static_cast<JDIMENSION>(image->width());
    cinfo->image_height = static_cast<JDIMENSION>(image->height());
    cinfo->input_components = gray ? 1 : 3;
    cinfo->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    if (image->meta.dpiX > 0 && image->meta.dpiY > 0 && image->meta.dpiX < 65536 &&
        image->meta.dpiY < 65536) {
        cinfo->density_unit = 1;
        cinfo->X_density = static_cast<UINT16>(image->meta.dpiX + 0.5);
        cinfo->Y_density = static_cast<UINT16>(image->meta.dpiY + 0.5);
    }
    jpeg_start_compress(cinfo, TRUE);
    for (int32_t y = 0; y < image->height(); ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(gray ? forms->gray(y) : forms->rgb(y));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Gray when every palette entry (or the bitmap itself) is gray.
bool showsGray(const Image &image, const PaletteEntries &entries) {
    if (image.bits() > 8) return false;
    if (image.grayKind() != 0) return true;
    const uint32_t n = image.desc()->ColorCount;
    for (uint32_t i = 0; i < n && i < 256; ++i) {
        if (entries[4 * i] != entries[4 * i + 1] || entries[4 * i + 1] != entries[4 * i + 2]) return false;
    }
    return true;
}

}  // namespace

Outcome readJpeg(const std::string &path, FILE *file, Image &image) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegExit;
    errors.base.emit_message = jpegMessage;
    JpegRead r{};
    errors.scans.progress_monitor = jpegScanLimit;
    struct Guard {
        jpeg_decompress_struct *c;
        ~Guard() { jpeg_destroy_decompress(c); }
    } guard{&cinfo};
    if (!readHeader(&cinfo, &errors, file, &r)) {
        return Outcome::failed(about(path, std::string("not a readable JPEG: ") + errors.message));
    }
    Outcome size = checkImageSize(path, r.width, r.height);
    if (!size.ok()) return size;
    const int32_t w = static_cast<int32_t>(r.width), h = static_cast<int32_t>(r.height);
    const int rc = image.make(w, h, r.components == 1 ? 0 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(path, rc);
    image.meta.format = FileFormat::Jpeg;
    image.meta.grayFile = r.components == 1;
    image.meta.dpiX = r.dpiX;
    image.meta.dpiY = r.dpiY;
    image.meta.fileOrientation = jpegOrientation(&cinfo);
    image.meta.pendingOrientation = image.meta.fileOrientation > 1 ? image.meta.fileOrientation : 0;
    image.meta.file = {8, r.components, r.components == 1 ? "gray" : r.components == 4 ? "CMYK" : "YCbCr (RGB)", "JPEG"};
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4 + 16), rgb(static_cast<size_t>(w) * 3 + 16);
    const HeldRows held(image);
    if (!held.ok()) return Outcome::failed(about(path, "the image's rows could not be written"));
    if (!readRows(&cinfo, &errors, &r, line.data(), rgb.data(), &held, static_cast<size_t>(image.rowBytes()))) {
        if (errors.tooManyScans) {
            return Outcome::failed(about(path, "too many progressive scans (more than " +
                                                   std::to_string(kMaxScans) +
                                                   "); not decoded, as they would take very long"));
        }
        return Outcome::failed(about(path, std::string("truncated or corrupt JPEG: ") + errors.message));
    }
    return Outcome::success();
}

Outcome writeJpeg(const Image &image, const std::string &path, FILE *file, int quality) {
    RowForms forms(image);
    const bool gray = showsGray(image, forms.entries());
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegExit;
    errors.base.emit_message = jpegMessage;
    const bool written = writeAll(&cinfo, &errors, file, &image, &forms, gray, quality);
    jpeg_destroy_compress(&cinfo);
    if (!written) return Outcome::failed(about(path, std::string("cannot write JPEG: ") + errors.message));
    if (!forms.ok()) return Outcome::failed(about(path, "the image's rows could not be read"));
    return Outcome::success();
}

}  // namespace qxtool
