// Plain row-format conversion: each pixel is read as (R, G, B) and written in
// the target form. O(width); into packed indices O(width x candidates), the
// search skipped when a pixel repeats the previous colour.
#include "convert_plain.h"

#include "pixel_math.h"

namespace qxk {
namespace {

// Converts a row in place one pixel at a time, with a Colour as the common form between reading
// and writing. convertRowPlain picks the direction, and readPixel returns a full copy before
// writePixel stores, so a pixel's own input and output may overlap. For packed targets a
// NearestMemo lives for one row and spares repeated searches.
struct Colour {
    uint8_t r, g, b;
};

Colour readPixel(const uint8_t *row, int64_t x, int form, int order, const uint8_t *entries) {
    switch (form) {
    case kGrayForm: {
        const uint8_t v = row[x];
        return {v, v, v};
    }
    case 16: {
        const unsigned word = row[2 * x] | (static_cast<unsigned>(row[2 * x + 1]) << 8);
        const uint8_t low = widen5(word & 31);
        const uint8_t mid = widen5((word >> 5) & 31);
        const uint8_t high = widen5((word >> 10) & 31);
        return order == 1 ? Colour{high, mid, low} : Colour{low, mid, high};
    }
    case 24:
    case 32: {
        const uint8_t *p = row + x * (form / 8);
        return order == 1 ? Colour{p[2], p[1], p[0]} : Colour{p[0], p[1], p[2]};
    }
    default: {
        // Table entries hold blue, green, red and a fourth byte, whatever the order argument says.
        // The table is read only for packed forms.
        const uint8_t *e = entries + 4 * readPacked(row, x, form);
        return {e[2], e[1], e[0]};
    }
    }
}

// Nearest entry of the target table, remembering the last colour searched.
struct NearestMemo {
    const uint8_t *entries;
    unsigned candidates;
    // Needed because last starts as black: without the flag a black first pixel would get index 0
    // with no search.
    bool valid = false;
    Colour last{};
    unsigned index = 0;

    unsigned find(Colour c) {
        if (!valid || c.r != last.r || c.g != last.g || c.b != last.b) {
            index = nearestEntry(entries, candidates, c.r, c.g, c.b);
            last = c;
            valid = true;
        }
        return index;
    }
};

void writePixel(uint8_t *row, int64_t x, int form, int order, NearestMemo &nearest, Colour c) {
    switch (form) {
    case kGrayForm: row[x] = luminance(c.r, c.g, c.b); return;
    case 16: {
        const unsigned low = narrow5(order == 1 ? c.b : c.r);
        const unsigned high = narrow5(order == 1 ? c.r : c.b);
        const unsigned word = (high << 10) | (narrow5(c.g) << 5) | low;
        row[2 * x] = static_cast<uint8_t>(word);
        row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
        return;
    }
    case 24:
    case 32: {
        uint8_t *p = row + x * (form / 8);
        p[0] = order == 1 ? c.b : c.r;
        p[1] = c.g;
        p[2] = order == 1 ? c.r : c.b;
        // A 24-bit pixel has no fourth byte; writing one would hit the next pixel.
        if (form == 32) p[3] = 0;
        return;
    }
    default: writePacked(row, x, form, nearest.find(c)); return;
    }
}

}  // namespace

void convertRowPlain(uint8_t *row, int32_t width, const ConvertArgs &a) {
    // The target table must hold 1 << bitsOut entries, 16 for 4-bit indices. Other forms get a
    // count of 1 that goes unused.
    NearestMemo nearest{a.entriesOut, 1u << (isPackedForm(a.bitsOut) ? a.bitsOut : 0)};
    auto one = [&](int64_t x) {
        writePixel(row, x, a.bitsOut, a.orderOut, nearest,
                   readPixel(row, x, a.bitsIn, a.orderIn, a.entriesIn));
    };
    // Growing pixels go from the right: from 4 to 16 bits, pixel 1 writes bytes 2-3, which held
    // pixels 4-7, already read. Sizes are compared through formBits because gray's code 0 is not
    // its width.
    if (formBits(a.bitsOut) > formBits(a.bitsIn)) {
        for (int64_t x = width - 1; x >= 0; --x) one(x);
    } else {
        for (int64_t x = 0; x < width; ++x) one(x);
    }
}

}  // namespace qxk
