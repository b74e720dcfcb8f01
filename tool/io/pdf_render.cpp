// Rendering through poppler-cpp: the page's size at the resolution is
// checked before poppler allocates, poppler's messages are kept rather than
// printed, and its RGB rows are copied into a 24-bit bitmap. O(pixels); the
// hot loops are poppler's.
#include "io/pdf_render.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <mutex>

#include "io/formats.h"

namespace qxtool {
namespace {

// Largest page rendered, in pixels (768 MB at 24 bits, as much again for
// poppler's own buffer): A0 at 400 dpi.
constexpr uint64_t kMaxRenderPixels = uint64_t{1} << 28;

void quiet(const std::string &, void *) {}

// The handler is process-wide state in poppler, so it is set through a once_flag: however many
// renderers exist, or threads call render, it is installed a single time.
void silencePoppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quiet, nullptr); });
}

}  // namespace

PdfRenderer::PdfRenderer(std::string path) : path_(std::move(path)) {}
// Defined here rather than in the header, where poppler::document is just a forward declaration:
// unique_ptr needs the complete type to delete it.
PdfRenderer::~PdfRenderer() = default;

Outcome PdfRenderer::render(int index, int dpi, Image &out) {
    const std::string where = path_ + ": page " + std::to_string(index + 1);
    silencePoppler();
    // An opened document stays for later calls. After a failed or locked open the pointer is empty
    // again, so the next call tries afresh.
    if (!document_) {
        document_.reset(poppler::document::load_from_file(path_));
        if (!document_) return Outcome::failed(about(path_, "poppler cannot open the PDF"));
        if (document_->is_locked()) {
            document_.reset();
            return Outcome::failed(about(path_, "the PDF is encrypted"));
        }
    }
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page) return Outcome::failed(about(where, "poppler cannot read the page"));
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    // Page boxes are in points, 1/72 inch: 595 points at 300 dpi give 2479.17 pixels, which become
    // 2481 below after rounding up and adding one.
    double w = std::fabs(box.width()) * dpi / 72.0, h = std::fabs(box.height()) * dpi / 72.0;
    const poppler::page::orientation_enum o = page->orientation();
    // The crop box is that of the unturned page, so a quarter turn swaps the sides.
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
    // Written as negated comparisons so that NaN fails too. The bound keeps the casts defined and
    // the product below from overflowing 64 bits: 4e9 squared is 1.6e19, under 2^64.
    if (!(w < 4e9) || !(h < 4e9)) return Outcome::failed(about(where, "the page is too large to render"));
    const uint64_t pw = static_cast<uint64_t>(std::ceil(w)) + 1, ph = static_cast<uint64_t>(std::ceil(h)) + 1;
    if (pw * ph > kMaxRenderPixels) {
        return Outcome::failed(about(where, "rendering the page at " + std::to_string(dpi) + " dpi would take " +
                                                std::to_string(pw) + " x " + std::to_string(ph) +
                                                " pixels; choose a lower resolution"));
    }
    Outcome size = checkImageSize(where, pw, ph);
    if (!size.ok()) return size;

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_rgb24);
    renderer.set_paper_color(0xffffffff);
    const poppler::image picture = renderer.render_page(page.get(), dpi, dpi);
    // The format is checked as well because the copy below reads three bytes per pixel.
    if (!picture.is_valid() || picture.width() <= 0 || picture.height() <= 0 ||
        picture.format() != poppler::image::format_rgb24) {
        return Outcome::failed(about(where, "poppler could not render the page"));
    }
    const int rc = out.make(picture.width(), picture.height(), 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(where, rc);
    const char *data = picture.const_data();
    for (int y = 0; y < picture.height(); ++y) {
        // Source rows are bytes_per_row apart, which may include padding, while just width * 3
        // bytes of each are handed on.
        out.writeRow(y, reinterpret_cast<const uint8_t *>(data) + static_cast<size_t>(picture.bytes_per_row()) * y,
                     static_cast<uint32_t>(picture.width()) * 3);
    }
    out.meta.dpiX = out.meta.dpiY = dpi;
    return Outcome::success();
}

}  // namespace qxtool
