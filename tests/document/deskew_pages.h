// Test pages for skew measurement and rotation: synthetic text pages in gray,
// stored into bitmaps of any depth, a reader for binary PBM (P4) scans, and
// a pixel-by-pixel model of the rotation's documented sampling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxtest.h"

namespace deskew_test {

// Intensities, rows top first as displayed.
struct Page {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> gray;
    uint8_t &at(int32_t x, int32_t y) { return gray[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int32_t x, int32_t y) const { return gray[static_cast<size_t>(y) * width + x]; }
};

// White page with level lines of text-like black strokes (stems, bars, word
// gaps), a line every 40 rows, keeping `margin` pixels clear on every side.
Page textPage(int32_t width, int32_t height, uint32_t seed, int32_t margin = 30);

// White page with thin black lines that fall `fall` rows every 128 columns
// as displayed (negative: rise), away from the top and bottom 23 rows.
Page slopedLinesPage(int32_t width, int32_t height, int32_t fall);

// Stores the page (top row first as displayed): palette depths take the
// nearest entry, 16 bits the 5-bit fields, 24 and 32 bits three equal bytes.
void storePage(qxtest::Bitmap &bitmap, const Page &page);

// The luminance (2R + 5G + B + 4) >> 3 every pixel shows, top row first.
Page shownPage(const qxtest::Bitmap &bitmap);

// Every stored value (as qxtest::Bitmap::get gives it), top row first as
// displayed, reading each row once.
std::vector<uint32_t> shownValues(const qxtest::Bitmap &bitmap);

// Binary PBM: 1 bits are black. False when the file is absent or unreadable.
bool readPbm(const std::string &path, Page &page);

// Where the rotation samples output pixel (x, y) of a width x height bitmap
// turned by `angle` hundredths of a degree: source position in 2^-31 pixel.
struct SamplePoint {
    int64_t u, v;
};
SamplePoint samplePoint(int32_t angle, int32_t width, int32_t height, int32_t x, int32_t y);

// One channel of the rotation, pixel by pixel: bilinear with 8-bit weights
// and edge repeat, or nearest neighbour; `fill` where the point is off the page.
Page modelTurn(const Page &page, int32_t angle, uint8_t fill, bool bilinear);

// Palette of 1-bit pages.
std::vector<uint8_t> whiteBlack();
std::vector<uint8_t> blackWhite();

}  // namespace deskew_test
