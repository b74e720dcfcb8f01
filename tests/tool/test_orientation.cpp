// Orientation on reading: JPEG EXIF 1 to 8 and TIFF 5 to 8 turned upright
// (the tag written as 1), --keep-orientation leaving the stored rows and a
// TIFF output carrying the tag, and malformed EXIF blocks ignored.
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Where displayed pixel (x, y) of the upright picture lies in the stored
// W x H one, for each orientation tag.
void storedPixel(int tag, int x, int y, int w, int h, int &sx, int &sy) {
    // Tags 5 to 8 exchange the axes, so there x runs over the stored height and y over the stored
    // width. Any tag not listed, 1 included, leaves the pixel where it is.
    switch (tag) {
    case 2: sx = w - 1 - x, sy = y; return;
    case 3: sx = w - 1 - x, sy = h - 1 - y; return;
    case 4: sx = x, sy = h - 1 - y; return;
    case 5: sx = y, sy = x; return;
    // For a 13 x 6 picture the displayed top left pixel comes from stored (0, 5), the bottom left
    // corner.
    case 6: sx = y, sy = h - 1 - x; return;
    case 7: sx = w - 1 - y, sy = h - 1 - x; return;
    // The opposite turn to tag 6: the displayed top left pixel of a 13 x 6 picture comes from
    // stored (12, 0), the top right corner.
    case 8: sx = w - 1 - y, sy = x; return;
    default: sx = x, sy = y; return;
    }
}

// Gray rows, upright from stored `rows` of width w under the tag.
std::vector<std::vector<uint8_t>> upright(const std::vector<std::vector<uint8_t>> &rows, int w, int tag) {
    const int h = static_cast<int>(rows.size());
    const bool swap = tag >= 5;
    // A stored 13 x 6 picture becomes 6 wide and 13 high under tags 5 to 8. Neither side may be
    // zero, because the loop below takes the width from the first row.
    std::vector<std::vector<uint8_t>> out(static_cast<size_t>(swap ? w : h), std::vector<uint8_t>(static_cast<size_t>(swap ? h : w)));
    for (int y = 0; y < static_cast<int>(out.size()); ++y) {
        for (int x = 0; x < static_cast<int>(out[0].size()); ++x) {
            int sx = 0, sy = 0;
            // Walks over displayed pixels and fetches each from the stored picture, so w and h are
            // the stored sizes even when the axes are exchanged.
            storedPixel(tag, x, y, w, h, sx, sy);
            out[static_cast<size_t>(y)][static_cast<size_t>(x)] = rows[static_cast<size_t>(sy)][static_cast<size_t>(sx)];
        }
    }
    return out;
}

// The steps along x and y differ, so a mirrored or turned copy has other values in its rows. Sums
// above 255 wrap: the last pixel of a 13 x 6 picture is 204 + 200 = 404, stored as 148.
std::vector<std::vector<uint8_t>> grayPicture(int w, int h) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = static_cast<uint8_t>(x * 17 + y * 40);
    return rows;
}

class ToolOrientation : public ::testing::Test {
protected:
    // JPEG is lossy, so the original gray values are no reference. The same picture without an
    // EXIF block is decoded by the tool once, and the tests compare with that result.
    void SetUp() override {
        ASSERT_TRUE(writeJpeg(dir.path("plain.jpg"), kW, kH, 1, grayPicture(kW, kH), {}));
        const Outcome r = qximg({"convert", dir.path("plain.jpg"), dir.path("plain.png")});
        ASSERT_EQ(r.exit, 0) << r.err;
        ASSERT_TRUE(readPng(dir.path("plain.png"), decoded));
    }
    // Unequal sides make a missing or needless exchange of axes show up in the row lengths alone.
    static constexpr int kW = 13, kH = 6;
    Scratch dir;
    PngFile decoded;  // the stored picture as the tool decodes it
};

TEST_F(ToolOrientation, ExifOrientationsTurnTheJpegUpright) {
    for (int tag = 1; tag <= 8; ++tag) {
        // Both byte orders must give the same result, since an EXIF block states its own.
        for (const bool little : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(tag) + (little ? " little-endian" : " big-endian"));
            const std::string in = dir.path("in.jpg");
            ASSERT_TRUE(writeJpeg(in, kW, kH, 1, grayPicture(kW, kH), exifOrientationBlock(tag, little)));
            Outcome r = qximg({"convert", in, dir.path("out.png")});
            ASSERT_EQ(r.exit, 0) << r.err;
            PngFile png;
            ASSERT_TRUE(readPng(dir.path("out.png"), png));
            EXPECT_EQ(png.rows, upright(decoded.rows, kW, tag));
            r = qximg({"convert", in, dir.path("kept.png"), "--keep-orientation"});
            ASSERT_EQ(r.exit, 0) << r.err;
            ASSERT_TRUE(readPng(dir.path("kept.png"), png));
            // Even with the axes exchanged in the tag, the kept rows must equal those of the
            // untagged picture.
            EXPECT_EQ(png.rows, decoded.rows);
        }
    }
    // Kept, a TIFF output carries the tag with the rows as stored.
    ASSERT_TRUE(writeJpeg(dir.path("six.jpg"), kW, kH, 1, grayPicture(kW, kH), exifOrientationBlock(6)));
    const Outcome r = qximg({"convert", dir.path("six.jpg"), dir.path("six.tif"), "--keep-orientation"});
    ASSERT_EQ(r.exit, 0) << r.err;
    TiffFile tif;
    ASSERT_TRUE(readTiff(dir.path("six.tif"), tif));
    // TIFF can store the orientation, so the kept rows stay correctly described and a viewer can
    // still turn them.
    EXPECT_EQ(tif.orientation, 6);
    EXPECT_EQ(tif.rows, decoded.rows);
}

TEST_F(ToolOrientation, MalformedExifBlocksAreIgnored) {
    // Tag 6 would turn the 13 x 6 picture on its side, so a damaged block that is obeyed after all
    // cannot pass unnoticed.
    std::vector<uint8_t> good = exifOrientationBlock(6);
    // Each call patches a fresh copy of the good block, so the faults do not add up.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    // The offsets follow the big-endian layout: "Exif" and two zeros, byte order at 6, magic
    // number at 8, directory offset at 10, entry count at 14, then the entry with its tag at 16,
    // type at 18, count at 20 and value at 24. A patch at an odd offset such as 15 or 25 thus
    // changes the low byte of its field.
    const struct {
        const char *name;
        std::vector<uint8_t> block;
    } cases[] = {
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"cut in the entry", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
        {"not Exif", with(3, 'g')},
        {"unknown byte order", with(6, 'X')},
        {"wrong magic", with(9, 43)},
        {"IFD beyond the block", with(13, 0xF0)},
        {"no entries", with(15, 0)},
        {"entries running past the block", [&] {
             // Two entries claimed, the first another tag, the second cut off.
             std::vector<uint8_t> b = with(15, 2);
             // Turns the orientation tag 0x0112 into 0x0110, so the search passes over the first
             // entry and runs into the second, incomplete one.
             b[17] = 0x10;
             return b;
         }()},
        {"a LONG, not a SHORT", with(19, 4)},
        {"count 2", with(23, 2)},
        {"value 9", with(25, 9)},
        {"value 0", with(25, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeJpeg(dir.path("in.jpg"), kW, kH, 1, grayPicture(kW, kH), c.block));
        const Outcome r = qximg({"convert", dir.path("in.jpg"), dir.path("out.png")});
        // A bad block is no reason to refuse the picture: the conversion succeeds and the rows are
        // used as stored.
        ASSERT_EQ(r.exit, 0) << r.err;
        PngFile png;
        ASSERT_TRUE(readPng(dir.path("out.png"), png));
        EXPECT_EQ(png.rows, decoded.rows);
    }
}

TEST(ToolTiffOrientation, ExchangedRowsAndColumnsAreTurnedUprightOrKept) {
    Scratch dir;
    for (const uint16_t bps : {uint16_t{8}, uint16_t{1}}) {
        for (int tag = 5; tag <= 8; ++tag) {
            SCOPED_TRACE(std::to_string(bps) + " bits, orientation " + std::to_string(tag));
            // The tag also serves as the seed, so each orientation is tried on different pixels.
            TiffFile t = randomTiff(11, 5, bps, 1, PHOTOMETRIC_MINISBLACK, static_cast<uint32_t>(tag));
            t.orientation = static_cast<uint16_t>(tag);
            t.dpi = 200;
            ASSERT_TRUE(writeTiff(dir.path("in.tif"), t));
            Outcome r = qximg({"convert", dir.path("in.tif"), dir.path("out.tif")});
            ASSERT_EQ(r.exit, 0) << r.err;
            TiffFile got;
            ASSERT_TRUE(readTiff(dir.path("out.tif"), got));
            // Once the rows are turned, the tag must say 1, or a viewer would turn them a second
            // time.
            EXPECT_EQ(got.orientation, 1);
            EXPECT_EQ(got.bps, bps);
            ASSERT_EQ(got.width, 5u);
            ASSERT_EQ(got.height, 11u);
            // Compare pixel values (1-bit rows unpacked).
            auto unpack = [&](const TiffFile &f) {
                // Packed rows cannot be compared directly, because 11 pixels take two bytes and 5
                // take one, each with padding at the end. The leftmost pixel is the highest bit: x
                // = 9 is bit 6 of byte 1.
                std::vector<std::vector<uint8_t>> rows;
                for (const auto &row : f.rows) {
                    std::vector<uint8_t> v(f.width);
                    for (uint32_t x = 0; x < f.width; ++x)
                        v[x] = bps == 8 ? row[x] : static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
                    rows.push_back(v);
                }
                return rows;
            };
            EXPECT_EQ(unpack(got), upright(unpack(t), 11, tag));
            r = qximg({"convert", dir.path("in.tif"), dir.path("kept.tif"), "--keep-orientation"});
            ASSERT_EQ(r.exit, 0) << r.err;
            ASSERT_TRUE(readTiff(dir.path("kept.tif"), got));
            EXPECT_EQ(got.orientation, tag);
            // Here nothing has moved, so the stored bytes can be compared without unpacking.
            EXPECT_EQ(got.rows, t.rows);
        }
    }
}

}  // namespace
