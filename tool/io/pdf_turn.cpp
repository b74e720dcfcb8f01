// Clockwise quarter turns: the source is read whole, then every target row
// is gathered pixel by pixel (packed indices below 8 bits, whole bytes
// above). O(pixels); the hot loop is that gathering.
#include "io/pdf_turn.h"

#include <vector>

#include "io/formats.h"
#include "io/row_forms.h"

namespace qxtool {

Outcome turnClockwise(const std::string &where, const Image &in, int quarters, Image &out) {
    const int32_t w = in.width(), h = in.height(), bits = in.bits();
    const bool odd = quarters % 2 == 1;
    const int32_t ow = odd ? h : w, oh = odd ? w : h;
    const PaletteEntries entries = in.paletteEntries();
    const uint32_t count = in.hasPalette() ? in.desc()->ColorCount : 0;
    const int rc = out.make(ow, oh, bits, in.desc()->ColorOrder, count > 0 ? entries.data() : nullptr, count);
    if (rc != RC_SUCCESS) return makeFailure(where, rc);
    const size_t inRow = static_cast<size_t>(in.rowBytes());
    std::vector<uint8_t> source(inRow * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        if (!in.readRow(y, source.data() + inRow * static_cast<size_t>(y))) {
            return Outcome::failed(about(where, "the image's rows could not be read"));
        }
    std::vector<uint8_t> row(static_cast<size_t>(out.rowBytes()) + 8, 0);
    const int32_t bytes = bits >= 8 ? bits / 8 : 0;
    for (int32_t y = 0; y < oh; ++y) {
        for (int32_t x = 0; x < ow; ++x) {
            // The source pixel that the turn brings to (x, y).
            int32_t sx, sy;
            if (quarters == 1) sx = y, sy = h - 1 - x;
            else if (quarters == 2) sx = w - 1 - x, sy = h - 1 - y;
            else sx = w - 1 - y, sy = x;
            const uint8_t *src = source.data() + inRow * static_cast<size_t>(sy);
            if (bytes == 0) {
                storePackedIndex(row.data(), x, bits, packedIndex(src, sx, bits));
            } else {
                for (int32_t k = 0; k < bytes; ++k) row[static_cast<size_t>(x) * bytes + k] = src[static_cast<size_t>(sx) * bytes + k];
            }
        }
        out.writeRow(y, row.data(), static_cast<uint32_t>(out.rowBytes()));
    }
    out.meta = in.meta;
    if (odd) std::swap(out.meta.dpiX, out.meta.dpiY);
    return Outcome::success();
}

}  // namespace qxtool
