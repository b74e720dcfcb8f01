// Order filters: the median against cv::medianBlur and vips_rank, the flat
// square maximum and minimum against cv::dilate and cv::erode, despeckle
// against cv::medianBlur 3. Outputs are compared sample by sample.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cv_image.h"
#include "peer_vips.h"
#include "references.h"
#include "suites.h"

namespace cmp {
namespace {

// Times each order filter on a qximg bitmap against its peers and turns the outcome into report
// rows. runRankSuite picks the operations and sizes the filter lets through; each runner then
// makes a bitmap, hands the contenders to timeTogether, and compares what the last runs left in
// the bitmap and in the OpenCV output. Contenders capture the bitmap, images and kernels by
// reference or pointer, so these locals must stay alive until the timing returns. Timings come
// back in contender order, with qximg at index 0.
struct NamedInput {
    const char *name;
    const Image &image;
};

// Makes the bitmap; the row's failure flag is set when that fails.
bool makeBitmap(Row &row, QxBitmap &bitmap, const Image &image) {
    row.pixels = image.pixelCount();
    row.failed = !bitmap.makeFrom(image);
    return !row.failed;
}

// The total is the number of samples in the peer's image, not of pixels, so a colour image counts
// every channel separately.
void compareTo(Row &row, const Image &qximg, const Image &peer) {
    const int64_t differ = countDifferences(qximg, peer);
    row.exact = equalText(differ, static_cast<long long>(peer.pixels.size()));
    row.mismatch = differ != 0;
}

void runMedian(const Context &context, int32_t n, const NamedInput &in) {
    const std::string name = "median " + std::to_string(n);
    Row row{name, in.name};
    QxBitmap bitmap;
    makeBitmap(row, bitmap, in.image);
    const cv::Mat src = wrap(in.image);
    // Allocated beforehand with the source's size and type: OpenCV reuses a matching buffer, so
    // the timed call does not pay for an allocation.
    cv::Mat dst(src.size(), src.type());
    const auto t = timeTogether(
        context, {qximgContender(bitmap, in.image,
                                 [n](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, n); }),
                  peerContender([&] { cv::medianBlur(src, dst, n); }),
                  Contender{{}, [&] { return vipsMedian(in.image, n, nullptr); }}});
    row.qximgMs = t[0].ms;
    // The flag is only ever raised here, so a failure noted by makeBitmap survives a timing that
    // went well.
    row.failed = row.failed || !t[0].ok;
    const Image qximg = bitmap.read();

    // Each peer gets its own copy of the row, sharing the qximg time, pixel count and failure flag
    // set so far.
    Row cvRow = row;
    cvRow.peer = "cv::medianBlur";
    cvRow.peerMs = t[1].ms;
    compareTo(cvRow, qximg, unwrap(dst));
    context.add(cvRow);

    Row vipsRow = row;
    vipsRow.peer = "vips_rank";
    vipsRow.peerMs = t[2].ok ? t[2].ms : kNone;
    Image ranked;
    // The timed calls pass no output image, so the filter runs once more, untimed, to get pixels
    // to compare. A failure in either place ends in the "vips failed" text.
    if (t[2].ok && vipsMedian(in.image, n, &ranked)) {
        compareTo(vipsRow, qximg, ranked);
        // When qximg agrees with cv::medianBlur the difference is the peer's:
        // libvips' histogram rank path (windows above 3 x 3) is off by one
        // column in releases before the fix of libvips#4609.
        if (vipsRow.mismatch && !cvRow.mismatch) {
            // Counted again because compareTo keeps only the text and the flag. With 1,000 of
            // 100,000 samples differing the note reads 1.0%.
            const int64_t differ = countDifferences(qximg, ranked);
            char text[128];
            std::snprintf(text, sizeof text,
                          "yes; peer wrong in %.1f%% (qximg = cv::medianBlur; libvips#4609)",
                          100.0 * static_cast<double>(differ) /
                              static_cast<double>(ranked.pixels.size()));
            vipsRow.exact = text;
            // The OpenCV row of the same run has already confirmed qximg's pixels, so this
            // difference must not count against qximg.
            vipsRow.mismatch = false;
        }
    } else {
        vipsRow.exact = "vips failed";
    }
    context.add(vipsRow);
}

void runSquare(const Context &context, int32_t n, bool maximum) {
    const Image &image = context.inputs.gray;
    const std::string name =
        std::string(maximum ? "binary max square " : "binary min square ") + std::to_string(n);
    Row row{name, "gray"};
    // The kernel record starts with the maximum flag and the side; the other words stay zero. The
    // vector owns the storage that element points into for sizes other than 3, so it has to
    // outlive the timing.
    std::vector<int32_t> words(ZO_BINARY_KERNEL_WORDS(n), 0);
    words[0] = maximum ? 1 : 0;
    words[1] = n;
    // Side 3 goes through the library's predefined element instead of the record built above.
    const BinaryKernel *element =
        n == 3 ? ZO_PREDEFINED_ELEMENT(maximum ? BinaryMaxSquare : BinaryMinSquare)
               : reinterpret_cast<const BinaryKernel *>(words.data());
    QxBitmap bitmap;
    makeBitmap(row, bitmap, image);
    const cv::Mat src = wrap(image);
    // A full n x n rectangle makes dilation the maximum and erosion the minimum over the same
    // square that qximg uses.
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(n, n));
    cv::Mat dst(src.size(), src.type());
    const auto t = timeTogether(
        context, {qximgContender(bitmap, image,
                                 [element](BitmapDescriptor *b) {
                                     return Zo_BinaryFilterBitmap(b, element);
                                 }),
                  peerContender([&] {
                      if (maximum)
                          cv::dilate(src, dst, square);
                      else
                          cv::erode(src, dst, square);
                  })});
    row.qximgMs = t[0].ms;
    row.failed = row.failed || !t[0].ok;
    row.peer = maximum ? "cv::dilate" : "cv::erode";
    row.peerMs = t[1].ms;
    compareTo(row, bitmap.read(), unwrap(dst));
    context.add(row);
}

void runDespeckle(const Context &context) {
    const Image &image = context.inputs.gray;
    Row row{"despeckle", "gray"};
    QxBitmap bitmap;
    makeBitmap(row, bitmap, image);
    const cv::Mat src = wrap(image);
    cv::Mat dst(src.size(), src.type());
    const auto t = timeTogether(context, {qximgContender(bitmap, image, Zo_DespeckleBitmap),
                                          peerContender([&] { cv::medianBlur(src, dst, 3); })});
    row.qximgMs = t[0].ms;
    row.failed = row.failed || !t[0].ok;
    row.peer = "cv::medianBlur 3";
    row.peerMs = t[1].ms;
    // Despeckle is not a plain median, so the expected image is derived from the input and the
    // peer's median together. This step is outside the timing, and the peer's time covers the
    // median alone.
    const Image expected = despeckleFromMedian(image, unwrap(dst));
    const long long total = static_cast<long long>(expected.pixels.size());
    const int64_t differ = countDifferences(bitmap.read(), expected);
    row.exact = differ == 0 ? "yes (= 3 × 3 median where it differs by > 128)" : equalText(differ, total);
    row.mismatch = differ != 0;
    context.add(row);
}

}  // namespace

void runRankSuite(const Context &context) {
    const NamedInput inputs[] = {{"gray", context.inputs.gray}, {"24-bit", context.inputs.colour}};
    for (int32_t n : {3, 5, 15, 31}) {
        // The name must be spelled as runMedian spells it. The filter matches substrings, so
        // "median 3" also lets "median 31" through.
        if (!context.selected("median " + std::to_string(n))) continue;
        for (const NamedInput &in : inputs) runMedian(context, n, in);
    }
    for (int32_t n : {3, 15}) {
        for (bool maximum : {true, false}) {
            // Built the same way as the row name in runSquare; if the two drift apart, the filter
            // selects by a name the table does not show.
            const std::string name = std::string(maximum ? "binary max square " : "binary min square ") +
                                     std::to_string(n);
            if (context.selected(name)) runSquare(context, n, maximum);
        }
    }
    if (context.selected("despeckle")) runDespeckle(context);
}

}  // namespace cmp
