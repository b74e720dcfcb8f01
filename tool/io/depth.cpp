// Depth changes through the writers' row forms: gray rows packed against a
// level for 1 bit, gray rows as they are for 8 bits, RGB rows for 24.
// O(pixels); the hot loop is the bit packing for 1 bit.
#include "io/depth.h"

#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "io/formats.h"
#include "io/row_forms.h"

namespace qxtool {
namespace {

// The level a page is cut at. Automatic methods are chosen here once the
// library computes them; the parser lets only Fixed through for now.
int chooseLevel(const Image &, const DepthLevel &level) {
    switch (level.method) {
    case LevelMethod::Fixed: return level.level;
    case LevelMethod::Otsu:
    case LevelMethod::Sauvola: break;
    }
    return level.level;
}

}  // namespace

Outcome parseDepthLevel(const std::string &text, DepthLevel &level) {
    if (text == "otsu" || text == "sauvola") {
        return Outcome::usage(about("--level " + text, "automatic levels are not in this build yet; give a level from 0 to 255"));
    }
    int v = -1;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < 0 || v > 255) return Outcome::usage(about("--level " + text, "give a luminance level from 0 to 255 (pixels at or above it become white)"));
    level.method = LevelMethod::Fixed;
    level.level = v;
    return Outcome::success();
}

Outcome changeDepth(Image &image, int bits, const DepthLevel &level, const std::string &name) {
    if (bits == 0) return Outcome::success();
    const int kind = image.grayKind();
    if ((bits == 1 && image.bits() == 1 && kind != 0) || (bits == 8 && image.bits() == 8 && kind == 1) ||
        (bits == 24 && image.bits() == 24)) {
        return Outcome::success();
    }
    const int32_t w = image.width(), h = image.height();
    Image out;
    const int rc = bits == 1 ? out.makeGrayRamp(w, h, 1) : out.make(w, h, bits == 8 ? 0 : 24, ZO_ORDER_RGB);
    if (rc != RC_SUCCESS) return makeFailure(name, rc);
    RowForms forms(image);
    const int cut = chooseLevel(image, level);
    std::vector<uint8_t> packed((static_cast<size_t>(w) + 7) / 8 + 8);
    for (int32_t y = 0; y < h; ++y) {
        if (bits == 1) {
            const uint8_t *g = forms.gray(y);
            std::memset(packed.data(), 0, packed.size());
            for (int32_t x = 0; x < w; ++x) {
                if (g[x] >= cut) packed[x >> 3] = static_cast<uint8_t>(packed[x >> 3] | (0x80u >> (x & 7)));
            }
            out.writeRow(y, packed.data(), static_cast<uint32_t>((w + 7) / 8));
        } else if (bits == 8) {
            out.writeRow(y, forms.gray(y), static_cast<uint32_t>(w));
        } else {
            out.writeRow(y, forms.rgb(y), static_cast<uint32_t>(3 * w));
        }
    }
    if (!forms.ok()) return Outcome::failed(about(name, "the image's rows could not be read"));
    out.meta = image.meta;
    out.meta.grayFile = bits != 24;
    out.meta.note.clear();
    image = std::move(out);
    return Outcome::success();
}

}  // namespace qxtool
