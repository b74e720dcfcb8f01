// Depth changes through the writers' row forms: gray rows packed against a
// level for 1 bit, gray rows as they are for 8 bits, RGB rows for 24; the
// automatic levels through the library. O(pixels); the hot loop is the bit
// packing for 1 bit.
#include "io/depth.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/cleanup_library.h"
#include "cli/progress.h"
#include "io/formats.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

// Sauvola's window and k as binarize sauvola has them by default.
constexpr int32_t kSauvolaWindow = 31;
constexpr int32_t kSauvolaK = 340;

// The automatic levels: the library replaces the bitmap by its 1-bit
// {black, white} result, over the whole page.
Outcome binarizeByLibrary(Image &image, LevelMethod method, const std::string &name) {
    const int32_t side = std::min(image.width(), image.height());
    // The window must be odd and fit the shorter side: a side of 20 gives 19, a side of 100 gives
    // 31, and a side of 2 gives 1, which is refused below for Sauvola.
    int32_t window = std::min(kSauvolaWindow, side % 2 == 1 ? side : side - 1);
    if (method == LevelMethod::Sauvola && window < 3) {
        return Outcome::failed(about(name, "--level sauvola needs a page of 3 x 3 pixels at least (it is " +
                                               std::to_string(image.width()) + " x " +
                                               std::to_string(image.height()) + ")"));
    }
    // A region still set on the bitmap would keep the library from converting the whole page.
    if (Zo_FreeBitmapRegion(image.desc()) != RC_SUCCESS) return Outcome::failed(about(name, "the region cannot be dropped"));
    clearProgressRefused();
    const int rc = method == LevelMethod::Otsu
                       ? cleanupOperations().binarize(image.desc(), ZO_BINARIZE_OTSU, 0, 0, 0)
                       : cleanupOperations().binarize(image.desc(), ZO_BINARIZE_SAUVOLA, 0, window, kSauvolaK);
    if (rc == RC_SUCCESS) return Outcome::success();
    // A refusal by the progress callback also ends in an error status, so it is told apart before
    // a failure is reported.
    if (progressRefused() || cancelRequested()) return Outcome::cancelled();
    const std::string what = method == LevelMethod::Otsu ? "--level otsu: " : "--level sauvola: ";
    return Outcome::failed(about(name, what + (rc == RC_NO_MEMORY ? std::string("not enough memory")
                                                                  : "the library failed with status " + std::to_string(rc))));
}

}  // namespace

// The level is changed only when the text is accepted. For otsu and sauvola just the method is
// set, and the number in level.level stays as it was.
Outcome parseDepthLevel(const std::string &text, DepthLevel &level) {
    if (text == "otsu" || text == "sauvola") {
        if (cleanupOperations().binarize == nullptr) {
            return Outcome::usage(about("--level " + text, "automatic levels are not available in this build; give a level from 0 to 255"));
        }
        level.method = text == "otsu" ? LevelMethod::Otsu : LevelMethod::Sauvola;
        return Outcome::success();
    }
    int v = -1;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // The ptr test refuses trailing characters, as in "128x"; "300" and "-5" parse as numbers and
    // fail the range test.
    if (text.empty() || ec != std::errc() || ptr != end || v < 0 || v > 255) return Outcome::usage(about("--level " + text, "give a luminance level from 0 to 255 (pixels at or above it become white), otsu or sauvola"));
    level.method = LevelMethod::Fixed;
    level.level = v;
    return Outcome::success();
}

Outcome changeDepth(Image &image, int bits, const DepthLevel &level, const std::string &name) {
    if (bits == 0) return Outcome::success();
    const int kind = image.grayKind();
    // An image already in the wanted form is returned untouched, with its metadata. A 1-bit image
    // of gray kind 0, or an 8-bit one of a kind other than 1, is still converted although its
    // depth matches.
    if ((bits == 1 && image.bits() == 1 && kind != 0) || (bits == 8 && image.bits() == 8 && kind == 1) ||
        (bits == 24 && image.bits() == 24)) {
        return Outcome::success();
    }
    if (bits == 1 && level.method != LevelMethod::Fixed) {
        Outcome r = binarizeByLibrary(image, level.method, name);
        if (!r.ok()) return r;
        // The bitmap was replaced inside the same image, so the remaining metadata is still in
        // place and only these two fields need changing.
        image.meta.grayFile = true;
        image.meta.note.clear();
        return r;
    }
    const int32_t w = image.width(), h = image.height();
    Image out;
    const int rc = bits == 1 ? out.makeGrayRamp(w, h, 1) : out.make(w, h, bits == 8 ? 0 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(name, rc);
    RowForms forms(image);
    const int cut = level.level;
    // Holds one packed row plus 8 spare bytes: a width of 10 needs 2 bytes and gets 10.
    std::vector<uint8_t> packed((static_cast<size_t>(w) + 7) / 8 + 8);
    for (int32_t y = 0; y < h; ++y) {
        if (bits == 1) {
            const uint8_t *g = forms.gray(y);
            // The loop below only sets bits, so white pixels of the previous row would remain
            // without this.
            std::memset(packed.data(), 0, packed.size());
            for (int32_t x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with mask 0x80 >> 2
                // = 0x20.
                if (g[x] >= cut) packed[x >> 3] = static_cast<uint8_t>(packed[x >> 3] | (0x80u >> (x & 7)));
            }
            out.writeRow(y, packed.data(), static_cast<uint32_t>((w + 7) / 8));
        } else if (bits == 8) {
            out.writeRow(y, forms.gray(y), static_cast<uint32_t>(w));
        } else {
            out.writeRow(y, forms.rgb(y), static_cast<uint32_t>(3 * w));
        }
    }
    // Row errors are collected in forms and tested once, before the image is replaced, so a failed
    // read leaves the caller's image as it was.
    if (!forms.ok()) return Outcome::failed(about(name, "the image's rows could not be read"));
    // The metadata has to be copied before the move below, which overwrites the image it comes
    // from.
    out.meta = image.meta;
    out.meta.grayFile = bits != 24;
    out.meta.note.clear();
    image = std::move(out);
    return Outcome::success();
}

}  // namespace qxtool
