// Writes the seed corpora: small valid operation records for fuzz_operation
// (layout in operation_input.h and operation_call.h) for every operation on
// several depths, regions and row orders, plus a few hostile ones, and the
// seed images of fuzz_image_readers when asked. O(seeds).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "operation_index.h"
#ifdef QXFUZZ_IMAGE_SEEDS
#include "image_seeds.h"
#endif

namespace {

using qxfuzz::ByteWriter;
using qxfuzz::kOperationCount;
namespace op = qxfuzz::op;

struct Shape {
    int width, height;  // with layout bit 3, a width that is a multiple of 4 up to 256
    int depthIndex;  // index into kDepths: 0..7 = 1..8 bits, 8 gray, 9 16, 10 24, 11 32
    int layout;      // bit 0 ColorOrder, bits 1-2 row direction (1: bottom-up), bit 3 wide
    int paletteCount;  // below 0: a gray ramp of that many entries
    int region;      // 0 none, 1 rect, 2 mask
};

const Shape kShapes[] = {
    {16, 12, 8, 1, 0, 0},    // 8-bit gray
    {21, 9, 0, 1, 2, 1},     // 1 bit, rect region
    {13, 11, 3, 3, 16, 0},   // 4 bits, bottom-up
    {17, 10, 7, 1, 40, 2},   // 8-bit colour palette (fewer entries than indices), mask
    {13, 7, 10, 3, 0, 1},    // 24 bits, bottom-up, rect
    {9, 9, 11, 0, 0, 2},     // 32 bits RGB, mask
    {11, 6, 9, 1, 0, 0},     // 16 bits
    {19, 5, 2, 1, 8, 1},     // 3 bits
    {200, 60, 8, 9, 0, 0},   // wide 8-bit gray, enough for skew measurement
    {256, 52, 0, 11, -2, 1}, // wide 1-bit gray, bottom-up, rect region
};
constexpr int kShapeCount = sizeof(kShapes) / sizeof(kShapes[0]);

// An acting callback's action (callback_action.h): kind 0..8 at call `at`.
struct Act {
    int at = 0;
    int kind = -1;  // -1: no action
};

void writeSettings(ByteWriter &w, int progress, int refuseAt = 0, int32_t refuseValue = 0,
                   int failAfterPlusOne = 0, Act act = {}) {
    w.u8(progress);
    if (progress == 2) {
        w.u8(refuseAt);
        w.raw(static_cast<uint32_t>(refuseValue));
    }
    if (progress == 3) {
        w.u8(act.at);
        w.u8(act.kind);
        switch (act.kind) {
        case 1: w.i16(0); w.i16(0); w.i16(40); w.i16(40); break;  // a larger rectangle
        case 2: w.u8(90); w.u32(4242u); break;
        case 4: case 5: w.u8(2); w.u8(1); w.u8(act.at % 12); break;
        case 7: case 8: w.u8(act.at * 3 + act.kind); break;
        default: break;
        }
    }
    w.u16(failAfterPlusOne);
}

void writeBitmap(ByteWriter &w, const Shape &s, uint32_t seed) {
    w.u8((s.layout & 8 ? s.width / 4 : s.width) - 1);
    w.u8(s.height - 1);
    w.u8(s.depthIndex);
    w.u8(s.layout);
    const int count = s.paletteCount < 0 ? -s.paletteCount : s.paletteCount;
    w.u16(count);
    for (int i = 0; i < count; ++i) {
        if (s.paletteCount < 0) {  // a gray ramp
            const int level = i * 255 / (count - 1);
            for (int c = 0; c < 3; ++c) w.u8(level);
        } else {
            w.u8(i * 37 + 11);
            w.u8(i * 91 + 3);
            w.u8(255 - i * 13);
        }
        w.u8(0);
    }
    w.u8(0);  // xorshift fill
    w.u32(seed);
}

void writeRegion(ByteWriter &w, const Shape &s) {
    w.u8(s.region);
    if (s.region == 1) {
        w.i16(1);
        w.i16(2);
        w.i16(s.width - 2);
        w.i16(s.height - 1);
    }
    if (s.region == 2) {
        w.u8(150);
        w.u32(12345u + static_cast<uint32_t>(s.width));
    }
}

// Plain, sensible arguments of each operation; variant picks among a few.
void writeArguments(ByteWriter &w, int op, int variant) {
    switch (op) {
    case op::remap: w.u8(2); w.u32(99u + variant); w.small(variant % 4); break;
    case op::brightness: w.raw(variant % 2 ? 300 : static_cast<uint32_t>(-450)); break;
    case op::contrast: w.raw(variant % 2 ? 500 : static_cast<uint32_t>(-400)); break;
    case op::posterize: w.small(2 + variant); break;
    case op::threshold: w.raw(40); w.raw(180); break;
    case op::gamma: w.raw(variant % 2 ? 170 : 45); break;
    case op::hue: w.raw(static_cast<uint32_t>(variant * 97 - 200)); break;
    case op::saturation: w.raw(variant % 2 ? 600 : static_cast<uint32_t>(-700)); break;
    case op::noise: w.raw(300); w.small(variant % 4); break;
    case op::histogram: w.u8(0); w.small(variant % 4); break;
    case op::histoContrast: w.raw(variant % 2 ? 500 : static_cast<uint32_t>(-300)); break;
    case op::colorCount: case op::deskew: w.u8(0); break;
    case op::filter:
        if (variant % 3 == 0) {
            w.u8(2);
            w.u8(variant * 5 % 33);  // a predefined kernel
        } else {
            const int n = variant % 3 == 1 ? 5 : 2;
            w.u8(1);
            w.u8(n + 2);
            w.small(variant + 3);  // Divisor
            w.small(-2);           // Bias
            w.u8(0);
            for (int i = 0; i < std::max(9, n * n); ++i) w.u8(static_cast<uint32_t>((i * 7) % 11 - 4));
        }
        break;
    case op::sharpen: w.raw(variant % 2 ? 500 : static_cast<uint32_t>(-800)); break;
    case op::emboss: w.small(variant % 8); w.raw(700); break;
    case op::average: w.small(1 + variant % 5); break;
    case op::median: w.small(variant % 2 ? 3 : 5 + variant % 4); break;
    case op::mosaic: w.small(2 + variant % 4); break;
    case op::morph:
        if (variant % 2 == 0) {
            w.u8(2);
            w.u8(variant % 8);  // a predefined element
        } else {
            const int n = 2 + variant % 4;
            w.u8(1);
            w.u8(n + 2);
            w.small(variant % 3 ? 1 : 0);  // Maximum
            w.u8(0);
            for (int i = 0; i < std::max(9, n * n); ++i) w.u8(i % 3 == 2 ? 0x80 : (i * 5) % 9);
        }
        break;
    case op::separate: w.u8(0); w.u8(0); w.small(variant % 5); break;
    case op::merge:
        w.u8(0);
        w.u8(0);
        if (variant % 2) {
            for (int c : {0, 1, 2, 5}) w.u8(c);
            w.u8(3);
            const Shape planes[3] = {{10, 14, 0, 1, 2, 0}, {20, 8, 8, 3, 0, 0}, {16, 12, 10, 1, 0, 0}};
            for (const Shape &p : planes) writeBitmap(w, p, 7u + static_cast<uint32_t>(variant));
        } else {
            for (int i = 0; i < 4; ++i) w.u8(0);
            w.u8(0);
        }
        w.small(variant % 5);
        break;
    default: break;
    }
}

std::vector<uint8_t> record(int op, const Shape &s, int variant, int progress, int forgery = -1,
                            Act act = {}) {
    ByteWriter w;
    w.u8(op);
    writeSettings(w, progress, progress == 2 ? 2 : 0, 0, 0, act);
    writeBitmap(w, s, 1000u + static_cast<uint32_t>(op * 31 + variant));
    writeRegion(w, s);
    if (forgery < 0) {
        w.u8(0);
    } else {
        w.u8(1);
        w.u8(forgery);
        w.small(forgery == 0 ? 3 : 1);
    }
    writeArguments(w, op, variant);
    return w.bytes;
}

bool save(const std::string &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "fuzz_make_seeds: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <operation seed folder> [<image seed folder>]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int written = 0;
    for (int op = 0; op < kOperationCount; ++op) {
        int variant = 0;
        for (const Shape &s : kShapes) {
            const int progress = variant % 3;  // none, going on, refusing at call 2
            if (!save(dir, "op" + std::to_string(op) + "_" + std::to_string(variant),
                      record(op, s, variant, progress)))
                return 1;
            ++written;
            ++variant;
        }
        // Callbacks that act on the bitmap: each action early, midway or late.
        for (int kind = 0; kind < 9; ++kind) {
            const Act act{kind % 3 == 0 ? 1 : kind % 3 == 1 ? 6 : 30, kind};
            if (!save(dir, "op" + std::to_string(op) + "_act" + std::to_string(kind),
                      record(op, kShapes[(op + kind) % kShapeCount], op + kind, 3, -1, act)))
                return 1;
            ++written;
        }
        // Hostile descriptors: short BytesPerLine, foreign region, stale palette.
        for (int forgery : {0, 8, 6}) {
            if (!save(dir, "op" + std::to_string(op) + "_forged" + std::to_string(forgery),
                      record(op, kShapes[op % kShapeCount], op, 1, forgery)))
                return 1;
            ++written;
        }
    }
    std::printf("fuzz_make_seeds: %d operation records in %s\n", written, dir.c_str());
    if (argc == 3) {
#ifdef QXFUZZ_IMAGE_SEEDS
        const int images = qxfuzz::writeImageSeeds(argv[2]);
        std::printf("fuzz_make_seeds: %d images in %s\n", images, argv[2]);
        if (images == 0) return 1;
#else
        std::fprintf(stderr, "fuzz_make_seeds: built without the tool, no image seeds\n");
        return 1;
#endif
    }
    return 0;
}
