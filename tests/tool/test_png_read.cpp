// The PNG reader against the rows written: every row filter on every kind of
// row, image data in many small chunks, interlaced files; and damaged image
// data, which must be refused, beside damage that leaves the image whole.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/formats.h"
#include "tool_runner.h"

namespace {

// One row layout to test. randomRows sizes and fills rows from it, writeWith encodes them with
// libpng, and sameRows reads the file back through the tool and compares the bytes. The second
// test leaves this table aside and assembles its files byte by byte with chunk and grayFile.
struct Kind {
    const char *name;
    int colorType, depth;
    size_t bytesPerPixel;  // of whole pixels; rows of fewer bits count 1
};

const Kind kKinds[] = {{"gray1", PNG_COLOR_TYPE_GRAY, 1, 1},     {"pal4", PNG_COLOR_TYPE_PALETTE, 4, 1},
                       {"gray8", PNG_COLOR_TYPE_GRAY, 8, 1},     {"rgb8", PNG_COLOR_TYPE_RGB, 8, 3},
                       {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 4}};

struct Written {
    int width, height;
    std::vector<std::vector<uint8_t>> rows;  // as stored in the file, unfiltered
};

// Rows of smooth ramps and noise, so that each filter has work to undo.
Written randomRows(const Kind &k, int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    Written w{width, height, {}};
    // Rounds the row's bits up to whole bytes: at width 37, gray1 needs (37 + 7) / 8 = 5 bytes,
    // pal4 (148 + 7) / 8 = 19 and rgb8 111.
    const size_t bytes = (static_cast<size_t>(width) * k.bytesPerPixel * static_cast<size_t>(k.depth) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(bytes);
        // About three bytes in four follow a ramp with noise of 0 to 8 added, and the rest are
        // fully random; the cast wraps sums above 255.
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(rng() % 4 ? i * 3 + y * 5 + rng() % 9 : rng());
        if (k.depth < 8) {  // padding bits zero
            // Counts the pixel bits in the last byte. For gray1 at width 37 that is 5, so the mask
            // keeps the top five bits (0xF8). sameRows compares whole bytes, so the bits past the
            // last pixel need a fixed value.
            const int used = static_cast<int>(static_cast<size_t>(width) * k.depth % 8);
            if (used != 0) row.back() &= static_cast<uint8_t>(0xFF << (8 - used));
        }
        w.rows.push_back(std::move(row));
    }
    return w;
}

// Through libpng with one filter forced (or every filter when filter < 0),
// IDAT chunks of at most `chunk` bytes of compressed data.
bool writeWith(const std::string &path, const Kind &k, const Written &w, int filter, bool interlaced, size_t chunk) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_compression_buffer_size(png, chunk);
        png_set_filter(png, PNG_FILTER_TYPE_BASE,
                       filter < 0    ? PNG_ALL_FILTERS
                       : filter == 0 ? PNG_FILTER_NONE
                       : filter == 1 ? PNG_FILTER_SUB
                       : filter == 2 ? PNG_FILTER_UP
                       : filter == 3 ? PNG_FILTER_AVG
                                     : PNG_FILTER_PAETH);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w.width), static_cast<png_uint_32>(w.height), k.depth,
                     k.colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // A 4-bit index can be anything from 0 to 15, so sixteen entries give every random pixel a
        // colour.
        std::vector<png_color> palette(16);
        for (int i = 0; i < 16; ++i) palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i), 7};
        // The palette must be set before png_write_info, which writes the chunks that precede the
        // image data.
        if (k.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 16);
        png_write_info(png, info);
        // libpng takes non-const row pointers, hence the cast. They point into w.rows, which has
        // to stay unchanged until the image is written. For interlaced files png_write_image makes
        // all the passes itself from these full rows.
        std::vector<png_bytep> rows;
        for (const auto &r : w.rows) rows.push_back(const_cast<png_bytep>(r.data()));
        png_write_image(png, rows.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that the file is closed even when ok is false; a failed flush on
    // closing also counts as a failed write.
    return std::fclose(f) == 0 && ok;
}

// What the tool read, compared row by row with what was written (1- to
// 8-bit, RGB and RGBA rows are stored as the file holds them).
std::string sameRows(const std::string &path, const Written &w) {
    qxtool::Image image;
    const qxtool::Outcome r = qxtool::readImage(path, image);
    // The result is a description of the first problem found, and an empty string means equal, so
    // a test that expects "" prints the reason when it fails.
    if (!r.ok()) return "read: " + r.message;
    if (image.width() != w.width || image.desc()->Height != w.height) return "size differs";
    std::vector<uint8_t> stored(static_cast<size_t>(image.rowBytes()));
    for (int y = 0; y < w.height; ++y) {
        Zo_ReadBitmapRow(image.desc(), stored.data(), y, static_cast<uint32_t>(stored.size()));
        // The length is that of the written row, so bytes the image may hold beyond it are not
        // compared.
        if (std::memcmp(stored.data(), w.rows[static_cast<size_t>(y)].data(), w.rows[0].size()) != 0)
        {
            std::string d = "row " + std::to_string(y) + " differs:";
            // Shows the first five bytes of the row as stored/written pairs. They are not
            // necessarily the ones that differ: a difference further along shows up here as equal
            // pairs.
            for (size_t i = 0; i < 5 && i < w.rows[0].size(); ++i) {
                d += ' ';
                d += std::to_string(stored[i]);
                d += '/';
                d += std::to_string(w.rows[static_cast<size_t>(y)][i]);
            }
            return d;
        }
    }
    return "";
}

// Covers 5 kinds, 3 widths, 6 filter settings, 2 interlace modes and 2 chunk sizes, 360 files in
// all. At width 1 some Adam7 passes hold no pixels, and gray1 rows end inside a byte at all three
// widths.
TEST(PngRead, EveryFilterOnEveryKindOfRowGivesTheRowsWritten) {
    tooltest::Scratch dir;
    for (const Kind &k : kKinds) {
        for (const int width : {1, 37, 300}) {
            // The seed depends only on width and depth, so a failing combination gives the same
            // rows on every run.
            const Written w = randomRows(k, width, 23, static_cast<uint32_t>(width * 7 + k.depth));
            for (int filter = -1; filter <= 4; ++filter) {
                for (const bool interlaced : {false, true}) {
                    // At 61 bytes the compressed stream is cut at arbitrary places, so the reader
                    // has to carry its inflate state from one IDAT chunk to the next.
                    for (const size_t chunk : {size_t{8192}, size_t{61}}) {
                        const std::string path = dir.path("in.png");
                        // Every round reuses the same path, so a failed write has to stop the test
                        // before the comparison reads it.
                        ASSERT_TRUE(writeWith(path, k, w, filter, interlaced, chunk));
                        EXPECT_EQ(sameRows(path, w), "") << k.name << " width " << width << " filter " << filter
                                                         << " interlaced " << interlaced << " chunks of " << chunk;
                    }
                }
            }
        }
    }
}

// PNG stores its integers with the high byte first: 16 becomes 0, 0, 0, 16.
std::vector<uint8_t> be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A chunk with its length and CRC.
std::vector<uint8_t> chunk(const char *type, const std::vector<uint8_t> &data) {
    // The length counts the data alone, while the CRC below covers the type and the data but not
    // the length.
    std::vector<uint8_t> c = be32(static_cast<uint32_t>(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    // An empty vector may have a null data pointer, for which crc32 returns its starting value and
    // would drop the type already summed. IEND takes this path.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    const std::vector<uint8_t> sum = be32(static_cast<uint32_t>(crc));
    c.insert(c.end(), sum.begin(), sum.end());
    return c;
}

// An 8-bit gray PNG of `height` rows of 16 bytes built by hand from its
// filtered rows (filter byte first), `after` inserted between the image
// data and IEND.
std::vector<uint8_t> grayFile(uint32_t height, const std::vector<uint8_t> &filtered, const std::vector<uint8_t> &after,
                              bool withEnd = true) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = be32(16);
    const std::vector<uint8_t> h = be32(height);
    ihdr.insert(ihdr.end(), h.begin(), h.end());
    // Bit depth 8, colour type 0 (gray), then compression, filter and interlace methods 0. With
    // width and height this makes the 13 bytes of IHDR.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    const std::vector<uint8_t> head = chunk("IHDR", ihdr);
    file.insert(file.end(), head.begin(), head.end());
    // compressBound gives room for the worst case, compress2 replaces size with the length really
    // used, and the resize drops the rest. The row count is not checked against height, which lets
    // the test ask for too many or too few rows.
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(filtered.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 6);
    packed.resize(size);
    const std::vector<uint8_t> idat = chunk("IDAT", packed);
    file.insert(file.end(), idat.begin(), idat.end());
    file.insert(file.end(), after.begin(), after.end());
    if (withEnd) {
        const std::vector<uint8_t> end = chunk("IEND", {});
        file.insert(file.end(), end.begin(), end.end());
    }
    return file;
}

TEST(PngRead, DamagedImageDataIsRefusedAndHarmlessDamageIsNot) {
    tooltest::Scratch dir;
    std::vector<uint8_t> rows;  // 4 rows of 16 bytes, filter Up
    for (int y = 0; y < 4; ++y) {
        rows.push_back(2);
        for (int x = 0; x < 16; ++x) rows.push_back(static_cast<uint8_t>(x + y));
    }
    std::vector<uint8_t> badFilter = rows;
    // Each filtered row takes 17 bytes, so index 17 is the filter byte of the second row. PNG
    // defines filter types 0 to 4, which makes 5 the first unknown one.
    badFilter[17] = 5;
    std::vector<uint8_t> text = chunk("tEXt", {'a', 0, 'b'});
    // The last byte of a chunk belongs to its CRC, so the text itself stays intact and only the
    // checksum fails.
    text[text.size() - 1] ^= 1;  // an ancillary chunk's CRC
    const std::vector<uint8_t> good = grayFile(4, rows, {});
    std::vector<uint8_t> idatCrc = good;
    // IDAT starts at 33 and its data at 41, after length and type, so this changes the third data
    // byte. The CRC was computed before the change and no longer matches.
    idatCrc[33 + 10] ^= 0x40;  // inside IDAT's data (signature 8, IHDR 25)
    const struct {
        const char *what;
        std::vector<uint8_t> file;
        const char *refusal;  // nullptr: read
    } cases[] = {
        {"as built", good, nullptr},
        {"a damaged ancillary chunk after the image data", grayFile(4, rows, text), nullptr},
        {"a damaged IDAT", idatCrc, "truncated or corrupt PNG"},
        {"rows missing from the image data", grayFile(5, rows, {}), "Not enough image data"},
        {"more image data than rows (the rows are all there)", grayFile(3, rows, {}), nullptr},
        {"an unknown filter", grayFile(4, badFilter, {}), "bad adaptive filter value"},
        {"no IEND", grayFile(4, rows, {}, false), "truncated or corrupt PNG"},
    };
    for (const auto &c : cases) {
        const std::string path = dir.path("in.png");
        tooltest::writeBytes(path, c.file);
        qxtool::Image image;
        const qxtool::Outcome r = qxtool::readImage(path, image);
        // For accepted files only success is checked, not the pixels. A refusal must give its
        // reason and also name the file.
        if (c.refusal == nullptr) {
            EXPECT_TRUE(r.ok()) << c.what << ": " << r.message;
        } else {
            EXPECT_FALSE(r.ok()) << c.what;
            EXPECT_NE(r.message.find(c.refusal), std::string::npos) << c.what << ": " << r.message;
            EXPECT_NE(r.message.find(path), std::string::npos) << r.message;
        }
    }
}

}  // namespace
