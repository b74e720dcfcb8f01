// Test pages for skew and rotation tests: synthetic text, depth-independent
// storing through the test support's raw pixel access, PBM reading, and the
// rotation's sampling written out plainly pixel by pixel.
#include "deskew_pages.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

namespace deskew_test {
namespace {

// Blackens a half-open rectangle, clipped to the page, so callers may pass corners that lie
// outside.
void box(Page &p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, p.width); ++x) p.at(x, y) = 0;
}

uint8_t luminance(const qxtest::Rgb &c) {
    // The weights add up to 8, so a gray (g, g, g) gives (8g + 4) >> 3 = g exactly and survives
    // storing and reading at 8 bits per color.
    return static_cast<uint8_t>((2 * c.r + 5 * c.g + c.b + 4) >> 3);
}

// Grays have equal color bytes, so the color order does not matter here. At 16 bits, 90 becomes 90
// >> 3 = 11 in each field.
uint32_t storedValue(const qxtest::Bitmap &bitmap, const std::vector<uint8_t> &entries,
                     uint8_t g) {
    switch (bitmap.bits()) {
    case 16: {
        const uint32_t c = g >> 3;
        return (c << 10) | (c << 5) | c;
    }
    case 24:
    case 32: return g | (g << 8) | (g << 16);
    default: {  // nearest palette entry to (g, g, g)
        uint32_t best = 0;
        // Above any real distance, which is at most 3 * 255 * 255 = 195075. Ties keep the lowest
        // index. In a black and white palette 127 becomes black and 128 white.
        int bestDistance = 1 << 30;
        for (size_t i = 0; i < entries.size() / 4; ++i) {
            int distance = 0;
            for (int k = 0; k < 3; ++k) distance += (entries[4 * i + k] - g) * (entries[4 * i + k] - g);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<uint32_t>(i);
            }
        }
        return best;
    }
    }
}

}  // namespace

// Draws rows of letter-like boxes with 40 rows between baselines. Ink stays inside the margins:
// the tallest letters begin at margin + 1, and rows grow upward from their baseline.
Page textPage(int32_t width, int32_t height, uint32_t seed, int32_t margin) {
    Page p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
    std::mt19937 rng(seed);
    // The modulo gives the same numbers with any standard library, which uniform_int_distribution
    // does not promise. The page depends on the order of the draws, so adding or moving a pick
    // changes every letter after it for a given seed.
    auto pick = [&](int lo, int hi) { return static_cast<int32_t>(lo + rng() % (hi - lo + 1)); };
    for (int32_t base = margin + 16; base < height - margin; base += 40) {
        int32_t x = margin + pick(0, 20);
        // A letter is at most 9 wide, so one that starts 13 before the right margin still ends
        // inside it.
        while (x < width - margin - 12) {
            const int32_t letters = pick(2, 8);
            for (int32_t k = 0; k < letters && x < width - margin - 12; ++k) {
                const int32_t w = pick(6, 9);
                // One letter in four has a tall stem of 15 rows, the rest 10.
                const int32_t top = base - (pick(0, 3) == 0 ? 15 : 10);
                box(p, x, top, x + 2, base);  // left stem
                if (pick(0, 1)) box(p, x + w - 2, base - 10, x + w, base);  // right stem
                if (pick(0, 1)) box(p, x, base - 10, x + w, base - 8);      // top bar
                if (pick(0, 2) == 0) box(p, x, base - 2, x + w, base);      // bottom bar
                x += w + 3;
            }
            x += pick(8, 14);
        }
    }
    return p;
}

// Lines drop by `fall` rows per 128 columns to the right; a negative value makes them rise.
Page slopedLinesPage(int32_t width, int32_t height, int32_t fall) {
    Page p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
    for (int32_t start = 40; start < height - 40; start += 30) {
        for (int32_t x = 0; x < width; ++x) {
            // Floor division keeps the lines straight for rising slopes too.
            const int64_t t = static_cast<int64_t>(x) * fall;
            // For fall -1, columns 1 to 128 give -1. Plain division would give 0 up to column 127
            // and so a first step of a different length.
            const int32_t y = start + static_cast<int32_t>(t >= 0 ? t / 128 : -((-t + 127) / 128));
            if (y >= 24 && y < height - 24) p.at(x, y) = 0;
        }
    }
    return p;
}

void storePage(qxtest::Bitmap &bitmap, const Page &page) {
    const std::vector<uint8_t> entries = bitmap.paletteBytes();
    uint32_t lut[256];
    // The palette search runs once per gray level and not once per pixel.
    for (int g = 0; g < 256; ++g) lut[g] = storedValue(bitmap, entries, static_cast<uint8_t>(g));
    // fillWith counts stored rows, and storedRow turns them into page rows, so the picture looks
    // the same in either row direction.
    bitmap.fillWith([&](int32_t x, int32_t y) {
        return lut[page.at(x, bitmap.storedRow(y))];
    });
}

// Returns what the bitmap really shows, which differs from the stored page where the depth or
// palette could not hold a gray.
Page shownPage(const qxtest::Bitmap &bitmap) {
    Page p{bitmap.width(), bitmap.height(),
           std::vector<uint8_t>(static_cast<size_t>(bitmap.width()) * bitmap.height())};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) p.at(x, y) = luminance(bitmap.color(x, bitmap.storedRow(y)));
    return p;
}

std::vector<uint32_t> shownValues(const qxtest::Bitmap &bitmap) {
    const int32_t w = bitmap.width(), bits = bitmap.bits();
    std::vector<uint32_t> values;
    values.reserve(static_cast<size_t>(w) * bitmap.height());
    for (int32_t y = 0; y < bitmap.height(); ++y) {
        const std::vector<uint8_t> row = bitmap.row(bitmap.storedRow(y));
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v = 0;
            if (bits >= 16) {
                // Starts from the last byte, so the first byte in memory ends up lowest.
                for (int k = bits / 8 - 1; k >= 0; --k) v = (v << 8) | row[static_cast<size_t>(x) * (bits / 8) + k];
            } else {
                for (int b = 0; b < bits; ++b) {
                    // Packed pixels are read from the high bit down, and one may span two bytes:
                    // at 3 bits, pixel 2 takes bits 6 to 8. Reading bit by bit needs no special
                    // case for that.
                    const int64_t bit = static_cast<int64_t>(x) * bits + b;
                    v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
                }
            }
            values.push_back(v);
        }
    }
    return values;
}

// Reads a binary PBM. The page is replaced only once the bits have been read in full, so a false
// result leaves it unchanged.
bool readPbm(const std::string &path, Page &page) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string magic;
    in >> magic;
    auto number = [&](int32_t &v) {
        in >> std::ws;
        // Comment lines may stand before either number, and several may follow each other.
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> v;
    };
    int32_t w = 0, h = 0;
    number(w);
    number(h);
    if (magic != "P4" || w <= 0 || h <= 0 || !in) return false;
    // Exactly one byte may go here: skipping white space freely would also eat bit data that looks
    // like a blank or a line end.
    in.get();  // the single white space before the bits
    // Rows are padded to whole bytes: a width of 9 takes 2.
    const size_t rowBytes = static_cast<size_t>(w + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * h);
    if (!in.read(reinterpret_cast<char *>(bits.data()), static_cast<std::streamsize>(bits.size())))
        return false;
    page = Page{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    // In PBM a set bit is black, hence 0; the leftmost pixel is the high bit.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            page.at(x, y) = (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    return true;
}

// Gives the source point for an output pixel, turning about the page center. Positive angles turn
// the picture clockwise: at 9000 on a 3 x 3 page, output 0,0 reads from column 0, row 2.
SamplePoint samplePoint(int32_t angle, int32_t width, int32_t height, int32_t x, int32_t y) {
    // Brings any angle into 0..35999; -100 becomes 35900.
    const int32_t a = (angle % 36000 + 36000) % 36000;
    const int64_t one = int64_t{1} << 30;
    int64_t cs, sn;
    if (a == 9000) { cs = 0; sn = one; }
    else if (a == 18000) { cs = -one; sn = 0; }
    else if (a == 27000) { cs = 0; sn = -one; }
    else {
        const double theta = a * (std::numbers::pi / 18000.0);
        cs = std::llround(std::cos(theta) * static_cast<double>(one));
        sn = std::llround(std::sin(theta) * static_cast<double>(one));
    }
    // Twice the distance from the center, so it stays whole for even sizes too. With 2^30 for one,
    // a pixel is 2^31 units; at angle 0, u comes to x * 2^31.
    const int64_t dx = 2 * int64_t{x} + 1 - width, dy = 2 * int64_t{y} + 1 - height;
    return {(width - 1) * one + cs * dx + sn * dy, (height - 1) * one - sn * dx + cs * dy};
}

Page modelTurn(const Page &page, int32_t angle, uint8_t fill, bool bilinear) {
    const int64_t one = int64_t{1} << 31, half = one / 2;
    Page out{page.width, page.height, std::vector<uint8_t>(page.gray.size())};
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            const SamplePoint s = samplePoint(angle, page.width, page.height, x, y);
            // Adding half and shifting rounds to the nearest pixel, also below zero, where the
            // shift rounds down.
            const int64_t nx = (s.u + half) >> 31, ny = (s.v + half) >> 31;
            // The nearest pixel decides on the fill in both modes, so a point less than half a
            // pixel outside is still sampled.
            if (nx < 0 || nx >= page.width || ny < 0 || ny >= page.height) {
                out.at(x, y) = fill;
                continue;
            }
            if (!bilinear) {
                out.at(x, y) = page.at(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
                continue;
            }
            // Needed at the rim: at u = -0.3 pixels the nearest column is 0 but x0 is -1, so both
            // neighbors become column 0.
            auto clampX = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, page.width - 1)); };
            auto clampY = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, page.height - 1)); };
            const int64_t x0 = s.u >> 31, y0 = s.v >> 31;
            // The top 8 of the 31 fraction bits: 2.25 pixels gives x0 = 2 and fx = 64.
            const uint32_t fx = static_cast<uint32_t>((s.u >> 23) & 255), fy = static_cast<uint32_t>((s.v >> 23) & 255);
            const uint32_t a = page.at(clampX(x0), clampY(y0)), b = page.at(clampX(x0 + 1), clampY(y0));
            const uint32_t c = page.at(clampX(x0), clampY(y0 + 1)), d = page.at(clampX(x0 + 1), clampY(y0 + 1));
            const uint32_t top = a * (256 - fx) + b * fx, bottom = c * (256 - fx) + d * fx;
            // The weights of the four pixels add up to 65536, so adding 32768 before the shift
            // rounds to nearest.
            out.at(x, y) = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
        }
    }
    return out;
}

// Index 0 is white here, so a set bit is ink; blackWhite is the reverse.
std::vector<uint8_t> whiteBlack() { return qxtest::paletteEntries({{255, 255, 255}, {0, 0, 0}}); }
std::vector<uint8_t> blackWhite() { return qxtest::paletteEntries({{0, 0, 0}, {255, 255, 255}}); }

}  // namespace deskew_test
