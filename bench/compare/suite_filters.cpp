// Convolution against cv::filter2D (BORDER_REPLICATE) and the box mean
// against cv::blur, checked against exact integer references: truncating
// division for qximg, nearest for the peers. qximg's cost is N² (spatial) or
// flat in N (box) multiply-adds per sample.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "cv_image.h"
#include "references.h"
#include "suites.h"

namespace cmp {
namespace {

struct KernelCase {
    const char *name;
    int32_t side;
    int32_t divisor;
    std::vector<int32_t> coefficients;
};

struct NamedInput {
    const char *name;
    const Image &image;
};

std::string peerNote(const char *what, long long differ, long long total) {
    if (differ == 0) return std::string("peer = ") + what;
    char text[96];
    std::snprintf(text, sizeof text, "peer off %s in %.2f%%", what, 100.0 * differ / total);
    return text;
}

void runSpatial(const Context &context, const KernelCase &k, const NamedInput &in) {
    Row row{k.name, in.name};
    row.pixels = in.image.pixelCount();
    std::vector<int32_t> words(ZO_SPATIAL_KERNEL_WORDS(k.side));
    words[0] = k.divisor;
    words[1] = 0;
    words[2] = k.side;
    std::copy(k.coefficients.begin(), k.coefficients.end(), words.begin() + 3);
    const auto *record = reinterpret_cast<const SpatialKernel *>(words.data());
    QxBitmap bitmap;
    if (!bitmap.makeFrom(in.image)) {
        row.failed = true;
        context.add(row);
        return;
    }
    const cv::Mat src = wrap(in.image);
    cv::Mat kernel(k.side, k.side, CV_32F);
    for (int32_t i = 0; i < k.side * k.side; ++i)
        kernel.at<float>(i / k.side, i % k.side) =
            static_cast<float>(k.coefficients[i]) / static_cast<float>(k.divisor);
    cv::Mat dst(src.size(), src.type());
    const auto t = timeTogether(
        context, {qximgContender(bitmap, in.image,
                                 [record](BitmapDescriptor *b) {
                                     return Zo_SpatialFilterBitmap(b, record);
                                 }),
                  peerContender([&] {
                      cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0,
                                   cv::BORDER_REPLICATE);
                  })});
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;
    row.peer = "cv::filter2D";
    row.peerMs = t[1].ms;

    const Image truncated = convolve(in.image, k.coefficients.data(), k.side, k.divisor, 0, false);
    const long long total = static_cast<long long>(truncated.pixels.size());
    const int64_t qxDiffer = countDifferences(bitmap.read(), truncated);
    if (k.divisor == 1) {
        const int64_t peerDiffer = countDifferences(unwrap(dst), truncated);
        row.exact = exactText(qxDiffer, peerNote("exact sum", peerDiffer, total), total);
        row.mismatch = qxDiffer != 0;
    } else {
        const Image nearest = convolve(in.image, k.coefficients.data(), k.side, k.divisor, 0, true);
        const int64_t peerDiffer = countDifferences(unwrap(dst), nearest);
        row.exact = exactText(qxDiffer, peerNote("round(S/d)", peerDiffer, total), total);
        row.mismatch = qxDiffer != 0;
    }
    context.add(row);
}

void runAverage(const Context &context, int32_t n, const NamedInput &in) {
    const std::string name = "average " + std::to_string(n);
    Row row{name, in.name};
    row.pixels = in.image.pixelCount();
    QxBitmap bitmap;
    if (!bitmap.makeFrom(in.image)) {
        row.failed = true;
        context.add(row);
        return;
    }
    const cv::Mat src = wrap(in.image);
    cv::Mat dst(src.size(), src.type());
    const auto t = timeTogether(
        context,
        {qximgContender(bitmap, in.image,
                        [n](BitmapDescriptor *b) { return Zo_AverageFilterBitmap(b, n); }),
         peerContender([&] {
             cv::blur(src, dst, cv::Size(n, n), cv::Point(-1, -1), cv::BORDER_REPLICATE);
         })});
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;
    row.peer = "cv::blur";
    row.peerMs = t[1].ms;

    const Image floor = boxMean(in.image, n, false);
    const Image nearest = boxMean(in.image, n, true);
    const long long total = static_cast<long long>(floor.pixels.size());
    const int64_t qxDiffer = countDifferences(bitmap.read(), floor);
    const Image peer = unwrap(dst);
    const int64_t peerFloor = countDifferences(peer, floor);
    const int64_t peerNearest = countDifferences(peer, nearest);
    std::string note = peerNote("floor(S/N²)", peerFloor, total);
    note += ", " + peerNote("round(S/N²)", peerNearest, total).substr(5);
    row.exact = exactText(qxDiffer, note, total);
    row.mismatch = qxDiffer != 0;
    context.add(row);
}

}  // namespace

void runFilterSuite(const Context &context) {
    const NamedInput inputs[] = {{"gray", context.inputs.gray}, {"24-bit", context.inputs.colour}};
    const KernelCase kernels[] = {
        {"spatial 3×3 sharpen", 3, 1, {0, -1, 0, -1, 5, -1, 0, -1, 0}},
        {"spatial 3×3 smooth ÷16", 3, 16, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
        {"spatial 5×5 Gauss ÷273",
         5,
         273,
         {1, 4, 7, 4, 1, 4, 16, 26, 16, 4, 7, 26, 41, 26, 7, 4, 16, 26, 16, 4, 1, 4, 7, 4, 1}},
    };
    for (const KernelCase &k : kernels) {
        if (!context.selected(k.name)) continue;
        for (const NamedInput &in : inputs) runSpatial(context, k, in);
    }
    for (int32_t n : {3, 15, 31}) {
        if (!context.selected("average " + std::to_string(n))) continue;
        for (const NamedInput &in : inputs) runAverage(context, n, in);
    }
}

}  // namespace cmp
