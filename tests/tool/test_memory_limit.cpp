// --memory-limit: sizes as usage, files whose header shows they cannot fit
// refused before they are read (every format), and a batch whose files
// together exceed the limit run one after another instead of failing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "io/memory_budget.h"
#include "tool_runner.h"

namespace {

using namespace tooltest;

void noisePpm(const std::string &path, int width, int height, uint32_t seed) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::mt19937 random(seed);
    const size_t header = bytes.size();
    bytes.resize(header + static_cast<size_t>(width) * height * 3);
    for (size_t i = header; i < bytes.size(); i += 4) {
        const uint32_t r = random();
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k) bytes[i + k] = static_cast<char>(r >> (8 * k));
    }
    writeText(path, bytes);
}

void put32be(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

uint32_t crc32(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Headers that claim a large picture, and hardly any data after them.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put32be(b, 13);
    const size_t type = b.size();
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    put32be(b, width);
    put32be(b, height);
    b.insert(b.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    put32be(b, crc32(b.data() + type, b.size() - type));
    // The start of image data that the file does not hold.
    put32be(b, 100000);
    b.insert(b.end(), {'I', 'D', 'A', 'T', 0x78, 0x9c, 0, 0});
    return b;
}

std::vector<uint8_t> tiffHeader(uint32_t width, uint32_t height) {
    // Little-endian: width, length, 8-bit samples, none, RGB, one strip.
    const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},     {259, 3, 1},
                                   {262, 3, 2},     {273, 4, 200},    {277, 3, 3},     {278, 4, height},
                                   {279, 4, 100}};
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(sizeof entries / sizeof entries[0], 2);
    for (const auto &e : entries) {
        le(e[0], 2);
        le(e[1], 2);
        le(1, 4);
        le(e[2], 4);  // a SHORT sits in the low bytes
    }
    le(0, 4);
    b.resize(300, 0);
    return b;
}

// A real 16 x 16 JPEG whose frame header then claims the given size.
std::vector<uint8_t> jpegHeader(uint16_t width, uint16_t height) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(16 * 3, 128);
    while (c.next_scanline < 16) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> b(out, out + size);
    std::free(out);
    for (size_t i = 0; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = static_cast<uint8_t>(height >> 8);
            b[i + 6] = static_cast<uint8_t>(height);
            b[i + 7] = static_cast<uint8_t>(width >> 8);
            b[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return b;
}

TEST(ToolMemoryLimit, SizesAreReadOrRefusedAsUsage) {
    Scratch dir;
    noisePpm(dir.path("in.ppm"), 4, 4, 1);
    for (const char *bad : {"", "abc", "0", "12Q", "-1G", "1.5G", "G", "4GG", "99999999999999999999", "20000000000T"}) {
        const Outcome r = qximg({"invert", dir.path("in.ppm"), dir.path("out.ppm"), "--memory-limit", bad});
        EXPECT_EQ(r.exit, 2) << bad;
        EXPECT_NE(r.err.find(std::string("--memory-limit ") + bad + ": give a size"), std::string::npos) << r.err;
    }
    for (const char *good : {"4G", "500m", "2048KiB", "8388608", "2MB", "none"}) {
        const Outcome r = qximg({"invert", dir.path("in.ppm"), dir.path("out.ppm"), "--memory-limit", good});
        EXPECT_EQ(r.exit, 0) << good << ": " << r.err;
    }
}

// 30000 x 30000 pixels in 24 bits take 2.5 GiB: refused under a 1 GiB limit
// from the header alone, before the reader would find the data missing.
TEST(ToolMemoryLimit, FileThatCannotFitIsRefusedBeforeItIsRead) {
    Scratch dir;
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } files[] = {{"big.png", pngHeader(30000, 30000)},
                 {"big.tif", tiffHeader(30000, 30000)},
                 {"big.jpg", jpegHeader(30000, 30000)},
                 {"big.ppm", [] {
                      const std::string h = "P6\n30000 30000\n255\n";
                      return std::vector<uint8_t>(h.begin(), h.end());
                  }()}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        writeBytes(dir.path(f.name), f.bytes);
        Outcome r = qximg({"invert", dir.path(f.name), dir.path("out.png"), "--memory-limit", "1G"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "qximg: " + dir.path(f.name) +
                             ": needs about 2.5 GiB of memory (30000 x 30000 pixels, 24-bit), more than the "
                             "memory limit of 1.0 GiB; see --memory-limit\n");
        // Without the limit the reader gets to it and finds the data missing.
        r = qximg({"invert", dir.path(f.name), dir.path("out.png"), "--memory-limit", "none"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err.find("memory limit"), std::string::npos) << r.err;
        // The copy a filter keeps counts: twice the bitmap no longer fits 4 GiB.
        r = qximg({"median", "3", dir.path(f.name), dir.path("out.png"), "--memory-limit", "4G"});
        EXPECT_NE(r.err.find("needs about 5.0 GiB"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(exists(dir.path("out.png")));
}

// Four files of 12 MiB bitmaps, each expected to need 25 MiB with the copy
// the median keeps, under a 40 MiB limit: they run one at a time, every
// output is what a run of its own gives, and the process stays within the limit.
TEST(ToolMemoryLimit, BatchWaitsForMemoryInsteadOfFailing) {
    Scratch dir;
    std::vector<std::string> args = {"batch", "--jobs", "4", "--memory-limit", "40M", "--output-dir",
                                     dir.path("out"), "median", "3"};
    for (int i = 0; i < 4; ++i) {
        args.push_back(dir.path("in" + std::to_string(i) + ".ppm"));
        noisePpm(args.back(), 2048, 2048, static_cast<uint32_t>(i));
    }
    const Outcome r = qximg(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("4 files, 4 written (4 pages), 0 failed"), std::string::npos) << r.out;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "in" + std::to_string(i) + ".ppm";
        const Outcome alone = qximg({"median", "3", dir.path(name), dir.path("alone.ppm")});
        ASSERT_EQ(alone.exit, 0) << alone.err;
        EXPECT_TRUE(readBytes(dir.path("out/" + name)) == readBytes(dir.path("alone.ppm"))) << name;
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define QX_MEASURES_RSS 1
#endif
#else
#define QX_MEASURES_RSS 1
#endif
#endif
#ifdef QX_MEASURES_RSS
    // Beside what the tool holds for nothing (libraries, threads), at most
    // the limit; four files at once would take 48 MiB of bitmaps.
    noisePpm(dir.path("tiny.ppm"), 4, 4, 9);
    const Outcome idle = qximg({"median", "3", dir.path("tiny.ppm"), dir.path("tiny-out.ppm")});
    EXPECT_LT(r.peakKb - idle.peakKb, 40 * 1024) << r.peakKb << " KiB at the peak, " << idle.peakKb << " idle";
#endif
}

TEST(ToolMemoryLimit, BatchRefusesOnlyTheFileThatCannotFit) {
    Scratch dir;
    noisePpm(dir.path("small.ppm"), 64, 64, 1);
    writeBytes(dir.path("big.png"), pngHeader(30000, 30000));
    const Outcome r = qximg({"batch", "--memory-limit", "1G", "--output-dir", dir.path("out"), "invert",
                             dir.path("big.png"), dir.path("small.ppm")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("big.png: needs about 2.5 GiB of memory"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2 files, 1 written (1 page), 1 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(exists(dir.path("out/small.ppm")));
    EXPECT_FALSE(exists(dir.path("out/big.png")));
}

// A step that makes its result beside the bitmap costs a second bitmap;
// border removal also marks the page in a byte per pixel.
TEST(ToolMemoryLimit, EstimatesCountWhatEachStepMakesBesideTheBitmap) {
    Scratch dir;
    const int w = 1000, h = 800;
    noisePpm(dir.path("in.ppm"), w, h, 7);
    auto cost = [&](const std::vector<std::string> &steps) {
        qxtool::Workload work;
        work.extraCopies = qxtool::copiesForSteps(steps);
        work.planes = qxtool::planesForSteps(steps);
        const qxtool::FileCost c = qxtool::estimateFile(dir.path("in.ppm"), work);
        EXPECT_TRUE(c.known);
        return c.bytes;
    };
    const uint64_t point = cost({"invert"});
    const uint64_t bitmap = static_cast<uint64_t>(w) * h * 3;
    for (const char *step : {"rotate", "flip", "crop", "trim", "binarize", "median", "deskew"}) {
        EXPECT_GE(cost({"invert", step}), point + bitmap) << step;
    }
    EXPECT_GE(cost({"border"}), point + bitmap + static_cast<uint64_t>(w) * h) << "the byte-per-pixel mark";
    EXPECT_EQ(cost({"invert", "brightness"}), point) << "point operations work in place";
}

}  // namespace
