// Point operations against cv::LUT (the seven table operations, same tables)
// and against cv::cvtColor to HSV and back (hue, saturation). Every pixel is
// touched once; the hot loop in both libraries is one table lookup per byte.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "cv_image.h"
#include "references.h"
#include "suites.h"

namespace cmp {
namespace {

// The operation and the table must describe the same change: the table drives cv::LUT and also
// produces the expected image for both libraries.
struct TableCase {
    const char *name;
    QxOperation operation;
    Table table;
};

struct PointInput {
    const char *name;
    const Image &image;
    bool region;  // a whole-bitmap region sends gray bitmaps down the row path
};

// Times the operation, cv::LUT and a plain memcpy together, then checks both outputs against the
// table applied by the reference loop.
void runTableCase(const Context &context, const TableCase &c, const PointInput &in) {
    Row row{c.name, in.name};
    row.pixels = in.image.pixelCount();
    QxBitmap bitmap;
    if (!bitmap.makeFrom(in.image) || (in.region && !bitmap.wholeRegion())) {
        row.failed = true;
        context.add(row);
        return;
    }
    const cv::Mat src = wrap(in.image);
    // The matrix wraps the table's own bytes without copying them, so the case must outlive it.
    // The const_cast satisfies a constructor that takes a mutable pointer; cv::LUT only reads its
    // table.
    const cv::Mat lut(1, 256, CV_8U, const_cast<uint8_t *>(c.table.data()));
    cv::Mat dst(src.size(), src.type());
    std::vector<uint8_t> copy;
    const auto t = timeTogether(context, {qximgContender(bitmap, in.image, c.operation),
                                          peerContender([&] { cv::LUT(src, lut, dst); }),
                                          memcpyContender(in.image, copy)});
    // The indices follow the contender list: 0 is qximg, 1 the peer and 2 the memcpy that the "of
    // memcpy" column is based on.
    row.memcpyMs = t[2].ms;
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;
    row.peer = "cv::LUT";
    row.peerMs = t[1].ms;

    const Image expected = applyTable(in.image, c.table);
    const long long total = static_cast<long long>(expected.pixels.size());
    const int64_t qxDiffer = countDifferences(bitmap.read(), expected);
    const int64_t peerDiffer = countDifferences(unwrap(dst), expected);
    // The peer is mentioned only when it deviates. Its deviation does not set the mismatch flag,
    // which depends on qximg alone.
    row.exact = exactText(qxDiffer, peerDiffer == 0 ? "" : "peer " + equalText(peerDiffer, total),
                          total);
    row.mismatch = qxDiffer != 0;
    context.add(row);
}

// cvtColor to full-range HSV, a per-channel table on it, and back.
void runHsvCase(const Context &context, const char *name, const QxOperation &operation,
                const Table &hue, const Table &saturation) {
    const Image &image = context.inputs.colour;
    Row row{name, "24-bit"};
    row.pixels = image.pixelCount();
    QxBitmap bitmap;
    if (!bitmap.makeFrom(image)) {
        row.failed = true;
        context.add(row);
        return;
    }
    const cv::Mat src = wrap(image);
    // With three channels in the table, cv::LUT applies a separate mapping to hue and saturation,
    // while the value channel maps to itself.
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec3b>(0, i) = cv::Vec3b(hue[i], saturation[i], static_cast<uint8_t>(i));
    cv::Mat hsv(src.size(), src.type()), dst(src.size(), src.type());
    std::vector<uint8_t> copy;
    const auto t = timeTogether(context, {qximgContender(bitmap, image, operation),
                                          peerContender([&] {
                                              // The full-range variant spreads hue over the whole
                                              // byte, so a shift that wraps at 256 goes once round
                                              // the colour circle. The standard 8-bit form stops
                                              // at 180 and would not fit these tables.
                                              cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV_FULL);
                                              cv::LUT(hsv, lut, hsv);
                                              cv::cvtColor(hsv, dst, cv::COLOR_HSV2BGR_FULL);
                                          }),
                                          memcpyContender(image, copy)});
    row.memcpyMs = t[2].ms;
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;
    row.peer = "cv::cvtColor HSV + LUT";
    row.peerMs = t[1].ms;
    // Neither output is compared here, so these rows can fail but never report a mismatch.
    row.exact = "n/a (own HSV model)";
    context.add(row);
}

}  // namespace

void runPointSuite(const Context &context) {
    // Being static, the table can be used by the lambda below without a capture, and it stays
    // valid for as long as the operation may be called.
    static const Table remap = remapTable();
    // The argument in each call and the one given to its table builder are a pair, such as 300 and
    // intensityTable(300); change them together or the check will report a mismatch.
    const TableCase cases[] = {
        {"remap", [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, remap.data(), 0); },
         remap},
        {"brightness +300", [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, 300); },
         intensityTable(300)},
        {"contrast +500", [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, 500); },
         contrastTable(500)},
        {"posterize 6", [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 6); },
         posterizeTable(6)},
        {"invert", [](BitmapDescriptor *b) { return Zo_InvertBitmap(b); }, invertTable()},
        {"band 64-192", [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 64, 192); },
         bandTable(64, 192)},
        {"gamma 1.80", [](BitmapDescriptor *b) { return Zo_GammaCorrectBitmap(b, 180); },
         gammaTable(180)},
    };
    // The gray image appears twice so that both paths are timed, with the region flag as the only
    // difference.
    const PointInput inputs[] = {
        {"gray, palette", context.inputs.gray, false},
        {"gray, rows", context.inputs.gray, true},
        {"24-bit", context.inputs.colour, false},
    };
    for (const TableCase &c : cases) {
        if (!context.selected(c.name)) continue;
        for (const PointInput &in : inputs) runTableCase(context, c, in);
    }

    Table identity{}, hueShift{}, saturate{};
    for (int i = 0; i < 256; ++i) {
        identity[i] = static_cast<uint8_t>(i);
        // The shift is 120 * 256 / 360 = 85 in integer arithmetic, so 200 becomes 285 and wraps to
        // 29.
        hueShift[i] = static_cast<uint8_t>(i + 120 * 256 / 360);  // wraps like a hue
        // The added amount is (76,500 + 500) / 1,000 = 77, so 100 becomes 177, and everything from
        // 178 up is held at 255 instead of wrapping.
        saturate[i] = static_cast<uint8_t>(std::min(255, i + (255 * 300 + 500) / 1000));
    }
    // Each of the two cases changes one channel and passes the identity table for the other.
    if (context.selected("hue +120"))
        runHsvCase(context, "hue +120",
                   [](BitmapDescriptor *b) { return Zo_ChangeBitmapHue(b, 120); }, hueShift,
                   identity);
    if (context.selected("saturation +300"))
        runHsvCase(context, "saturation +300",
                   [](BitmapDescriptor *b) { return Zo_ChangeBitmapSaturation(b, 300); },
                   identity, saturate);
}

}  // namespace cmp
