// Progressive JPEGs with chosen scan scripts: up to 100 scans are decoded,
// beyond that the file is refused with one clear line and nothing written.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using namespace tooltest;

// A 64 x 64 gray gradient in `scans` scans (64 to 127): the DC scan, a first
// scan of each AC coefficient without its lowest bit, then refinement scans
// adding that bit to the first coefficients.
std::vector<uint8_t> progressiveGray(int scans) {
    std::vector<jpeg_scan_info> script;
    script.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) script.push_back({1, {0, 0, 0, 0}, k, k, 0, 1});
    for (int k = 1; static_cast<int>(script.size()) < scans; ++k) script.push_back({1, {0, 0, 0, 0}, k, k, 1, 0});
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = c.image_height = 64;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.scan_info = script.data();
    c.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(64);
    while (c.next_scanline < 64) {
        for (int x = 0; x < 64; ++x) row[x] = static_cast<uint8_t>(x * 2 + c.next_scanline * 2);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(ToolJpegScans, ScansBeyondTheLimitAreRefused) {
    Scratch dir;
    for (int scans : {64, 100}) {
        writeBytes(dir.path("ok.jpg"), progressiveGray(scans));
        const Outcome r = qximg({"invert", dir.path("ok.jpg"), dir.path("ok.png")});
        EXPECT_EQ(r.exit, 0) << scans << " scans: " << r.err;
        EXPECT_TRUE(exists(dir.path("ok.png"))) << scans;
    }
    for (int scans : {101, 127}) {
        writeBytes(dir.path("many.jpg"), progressiveGray(scans));
        const Outcome r = qximg({"invert", dir.path("many.jpg"), dir.path("many.png")});
        EXPECT_EQ(r.exit, 1) << scans;
        EXPECT_EQ(r.err, "qximg: " + dir.path("many.jpg") +
                             ": too many progressive scans (more than 100); not decoded, as they would take "
                             "very long\n");
        EXPECT_FALSE(exists(dir.path("many.png"))) << scans;
    }
}

}  // namespace
