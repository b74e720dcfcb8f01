// Histograms against cv::calcHist and equalisation against cv::equalizeHist.
// Gathering is one pass with one counter increment per pixel; equalising is
// that pass plus a table applied to the pixels, or to the palette.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "cv_image.h"
#include "references.h"
#include "suites.h"

namespace cmp {
namespace {

// calcHist of one channel of the image, as whole counts.
std::vector<uint32_t> cvHistogram(const cv::Mat &src, int channel, cv::Mat &hist) {
    const int channels[] = {channel};
    const int size[] = {256};
    // The upper bound is exclusive, so 0 to 256 over 256 bins gives each sample value a bin of its
    // own.
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    cv::calcHist(&src, 1, channels, cv::Mat(), hist, 1, size, ranges);
    std::vector<uint32_t> counts(256);
    // calcHist delivers floats, which hold whole counts exactly up to 16,777,216; rounding turns
    // them back into integers for the comparison.
    for (int i = 0; i < 256; ++i) counts[i] = static_cast<uint32_t>(std::lround(hist.at<float>(i)));
    return counts;
}

// The two channel numbers are passed separately because the libraries count differently: red is 1
// for qximg but 2 in OpenCV's blue, green, red order.
void runGather(const Context &context, const char *inputName, const Image &image,
               uint32_t qxChannel, int cvChannel) {
    Row row{qxChannel == 0 ? "histogram" : "histogram red", inputName};
    row.pixels = image.pixelCount();
    QxBitmap bitmap;
    if (!bitmap.makeFrom(image)) {
        row.failed = true;
        context.add(row);
        return;
    }
    std::vector<uint32_t> counts(256);
    const cv::Mat src = wrap(image);
    cv::Mat hist;
    const auto t = timeTogether(
        context,
        {Contender{{},
                   [&] {
                       return Zo_GetBitmapHistogram(bitmap.get(), counts.data(), qxChannel) ==
                              RC_SUCCESS;
                   }},
         peerContender([&] { cvHistogram(src, cvChannel, hist); })});
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;
    row.peer = "cv::calcHist";
    row.peerMs = t[1].ms;
    // The timed runs throw away the counts they return, so the peer's histogram is gathered once
    // more, untimed.
    const std::vector<uint32_t> peer = cvHistogram(src, cvChannel, hist);
    long long differ = 0;
    // This counts differing bins, not pixels, hence the total of 256 in the text.
    for (int i = 0; i < 256; ++i) differ += counts[i] != peer[i];
    row.exact = equalText(differ, 256);
    row.mismatch = differ != 0;
    context.add(row);
}

void runEqualize(const Context &context, const char *inputName, bool region) {
    const Image &image = context.inputs.gray;
    Row row{"equalise", inputName};
    row.pixels = image.pixelCount();
    QxBitmap bitmap;
    // The region is requested only once the bitmap exists, and only for the row variant.
    if (!bitmap.makeFrom(image) || (region && !bitmap.wholeRegion())) {
        row.failed = true;
        context.add(row);
        return;
    }
    const cv::Mat src = wrap(image);
    cv::Mat dst(src.size(), src.type());
    const auto t = timeTogether(context, {qximgContender(bitmap, image, Zo_HistoEqualizeBitmap),
                                          peerContender([&] { cv::equalizeHist(src, dst); })});
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;
    row.peer = "cv::equalizeHist";
    row.peerMs = t[1].ms;

    // The expected result is built from a histogram counted here, independent of both libraries.
    // Each sample counts as one pixel, which holds for gray input. With 50 of 100 pixels at or
    // below a value, that value maps to 127.
    std::vector<uint32_t> counts(256, 0);
    for (uint8_t v : image.pixels) ++counts[v];
    const Image expected = applyTable(image, equalizeTable(counts.data()));
    const long long total = static_cast<long long>(expected.pixels.size());
    const int64_t qxDiffer = countDifferences(bitmap.read(), expected);
    // OpenCV's output is only timed and never compared, as its formula differs.
    row.exact = exactText(qxDiffer, "peer n/a (own formula)", total);
    row.mismatch = qxDiffer != 0;
    context.add(row);
}

}  // namespace

void runHistogramSuite(const Context &context) {
    if (context.selected("histogram")) runGather(context, "gray", context.inputs.gray, 0, 0);
    if (context.selected("histogram red")) runGather(context, "24-bit", context.inputs.colour, 1, 2);
    if (context.selected("equalise")) {
        // Both rows use the same gray image, and only the region flag differs.
        runEqualize(context, "gray, palette", false);
        runEqualize(context, "gray, rows", true);
    }
}

}  // namespace cmp
