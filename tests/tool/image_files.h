// Image files for the tool's tests, written and read with libpng and libtiff
// directly (not through the tool's own readers and writers), and PNM by hand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tooltest {

using Rgb = std::array<uint8_t, 3>;

// A PNG as stored: colour type, bit depth, palette and packed rows.
struct PngFile {
    int width = 0, height = 0;
    int depth = 8;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    std::vector<Rgb> palette;
    std::vector<std::vector<uint8_t>> rows;

    size_t channels() const;
    size_t rowBytes() const;
    // The colour pixel (x, y) shows (16-bit samples taken at their high byte).
    Rgb color(int x, int y) const;
    uint32_t sample(int x, int y, int channel) const;  // raw value
};

bool writePng(const std::string &path, const PngFile &png);
bool readPng(const std::string &path, PngFile &png);

// A TIFF as stored (first page): tags and the raw scanlines in file order.
struct TiffFile {
    uint32_t width = 0, height = 0;
    uint16_t bps = 8, spp = 1, photometric = 1, compression = 1, orientation = 1;
    float dpi = 0;                          // written when above 0, read back
    uint32_t tileWidth = 0, tileHeight = 0;  // tiles instead of strips when above 0
    bool separate = false;                   // planes one after another (8-bit samples)
    uint32_t rowsPerStrip = 4;
    uint32_t subfileType = 0;                // FILETYPE_REDUCEDIMAGE for a thumbnail
    std::vector<uint16_t> map;  // red, green, blue, each 1 << bps entries
    std::vector<std::vector<uint8_t>> rows;
    size_t rowBytes() const { return (static_cast<size_t>(width) * bps * spp + 7) / 8; }
};

bool writeTiff(const std::string &path, const TiffFile &tiff);
// Several pages in one file.
bool writeTiffPages(const std::string &path, const std::vector<TiffFile> &pages);
bool readTiff(const std::string &path, TiffFile &tiff);
bool readTiffPages(const std::string &path, std::vector<TiffFile> &pages);

// A baseline JPEG of 8-bit gray or RGB rows (samples per pixel 1 or 3), with
// `app1` as its APP1 block when not empty.
bool writeJpeg(const std::string &path, int width, int height, int samples,
               const std::vector<std::vector<uint8_t>> &rows, const std::vector<uint8_t> &app1);
// An EXIF APP1 payload whose IFD0 holds one entry, the orientation.
std::vector<uint8_t> exifOrientationBlock(int orientation, bool littleEndian = false);

// Random rows for a TIFF page (padding bits zero), uncompressed, orientation 1.
TiffFile randomTiff(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric, uint32_t seed);

// Random test pictures of every PNG kind the tool reads; rows have zero
// padding bits. paletteCount 0 gives the full 1 << depth entries.
PngFile randomPng(int width, int height, int colorType, int depth, uint32_t seed,
                  int paletteCount = 0);

// Compare pixels and palettes; on a difference the message says where.
std::string samePixels(const PngFile &a, const PngFile &b);
std::string sameColors(const PngFile &a, const PngFile &b);

}  // namespace tooltest
