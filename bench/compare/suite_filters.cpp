// Convolution against cv::filter2D (BORDER_REPLICATE), separable binomial
// kernels also against cv::GaussianBlur and cv::sepFilter2D, and the box mean
// against cv::blur, checked against exact integer references: truncating
// division for qximg, nearest for the peers. qximg's cost is N² multiply-adds
// per sample for a general kernel, 2N for a rank-1 one, flat in N for the box.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cv_image.h"
#include "references.h"
#include "suites.h"

namespace cmp {
namespace {

// A peer's convolution of src into dst (same size and type), edges repeated.
struct KernelPeer {
    const char *name;
    std::function<void(const cv::Mat &, cv::Mat &)> run;
};

// The coefficients are stored row by row, side x side of them, and the weighted sum is divided by
// the divisor.
struct KernelCase {
    const char *name;
    int32_t side;
    int32_t divisor;
    std::vector<int32_t> coefficients;
    std::vector<KernelPeer> peers;
};

// Holds only a reference, so the image must outlive the entry.
struct NamedInput {
    const char *name;
    const Image &image;
};

// Both forms begin with "peer ", and runAverage cuts off those five characters by position, so
// keep the prefix. With 25 of 10,000 samples off, the text ends in 0.25%.
std::string peerNote(const char *what, long long differ, long long total) {
    if (differ == 0) return std::string("peer = ") + what;
    char text[96];
    std::snprintf(text, sizeof text, "peer off %s in %.2f%%", what, 100.0 * differ / total);
    return text;
}

// Times qximg once together with all the peers of the kernel, then adds one row per peer with the
// same qximg figures.
void runSpatial(const Context &context, const KernelCase &k, const NamedInput &in) {
    Row row{k.name, in.name};
    row.pixels = in.image.pixelCount();
    // The record is laid out as divisor, bias, side and then the coefficients from word 3 on. The
    // bias of 0 must agree with the one given to convolve below.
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
    std::vector<cv::Mat> outputs(k.peers.size());
    std::vector<Contender> contenders{qximgContender(
        bitmap, in.image, [record](BitmapDescriptor *b) { return Zo_SpatialFilterBitmap(b, record); })};
    for (size_t p = 0; p < k.peers.size(); ++p) {
        // Allocating the output here keeps that cost out of the timed call.
        outputs[p].create(src.size(), src.type());
        // The index is captured by value because the lambda runs after the loop has moved on. The
        // other captures are references, which stay valid since outputs got its full size
        // beforehand.
        contenders.push_back(peerContender([&, p] { k.peers[p].run(src, outputs[p]); }));
    }
    const auto t = timeTogether(context, contenders);
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;

    // Two references are needed because the libraries round differently: a sum of 44 over 16 is
    // 2.75, which truncates to 2 and rounds to 3.
    const Image truncated = convolve(in.image, k.coefficients.data(), k.side, k.divisor, 0, false);
    // With divisor 1 there is nothing to round, so this stays empty; the same test below keeps it
    // from being read.
    const Image nearest = k.divisor == 1
                              ? Image()
                              : convolve(in.image, k.coefficients.data(), k.side, k.divisor, 0, true);
    const long long total = static_cast<long long>(truncated.pixels.size());
    const int64_t qxDiffer = countDifferences(bitmap.read(), truncated);
    // Only qximg's own deviation from its reference counts as a mismatch. A peer's deviation is
    // merely noted in the text.
    row.mismatch = qxDiffer != 0;
    for (size_t p = 0; p < k.peers.size(); ++p) {
        Row peerRow = row;
        peerRow.peer = k.peers[p].name;
        // Contender 0 is qximg, so peer p sits at p + 1.
        peerRow.peerMs = t[p + 1].ms;
        const Image peer = unwrap(outputs[p]);
        peerRow.exact = k.divisor == 1
                            ? exactText(qxDiffer, peerNote("exact sum", countDifferences(peer, truncated), total), total)
                            : exactText(qxDiffer, peerNote("round(S/d)", countDifferences(peer, nearest), total), total);
        context.add(peerRow);
    }
}

// cv::filter2D with the kernel divided by its divisor.
KernelPeer filter2D(int32_t side, int32_t divisor, const std::vector<int32_t> &coefficients) {
    cv::Mat kernel(side, side, CV_32F);
    // The flat index is split into row and column: for side 3, coefficient 5 lands in row 1,
    // column 2.
    for (int32_t i = 0; i < side * side; ++i)
        kernel.at<float>(i / side, i % side) =
            static_cast<float>(coefficients[i]) / static_cast<float>(divisor);
    // Capturing the matrix by value shares its reference-counted data, so the weights live as long
    // as the peer does. The depth of -1 keeps the source's sample type.
    return {"cv::filter2D", [kernel](const cv::Mat &src, cv::Mat &dst) {
                cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            }};
}

// Binomial weights of a side: row `side - 1` of Pascal's triangle.
std::vector<int32_t> binomial(int32_t side) {
    std::vector<int32_t> v(static_cast<size_t>(side), 0);
    v[0] = 1;
    // Running j downward adds the previous row's value of v[j - 1]; upward, it would pick up one
    // already changed in this pass. Side 5 ends as 1, 4, 6, 4, 1.
    for (int32_t i = 1; i < side; ++i)
        for (int32_t j = i; j > 0; --j) v[static_cast<size_t>(j)] += v[static_cast<size_t>(j - 1)];
    return v;
}

// The binomial kernel of a side as one record (outer product, divisor the
// square of the weights' sum) and its separable peers: cv::sepFilter2D with
// both factors divided by their sum, and cv::GaussianBlur where sigma 0 picks
// the same binomial weights (sides up to 7).
KernelCase binomialCase(const char *name, int32_t side) {
    const std::vector<int32_t> v = binomial(side);
    // The sum is 2 to the power side - 1, so side 5 gives 16 and a divisor of 256, and side 9
    // gives 256 and 65,536.
    int32_t sum = 0;
    for (int32_t w : v) sum += w;
    KernelCase k{name, side, sum * sum, {}, {}};
    for (int32_t a : v)
        for (int32_t b : v) k.coefficients.push_back(a * b);
    // One factor serves both directions, because the kernel is the product of the weights with
    // themselves.
    cv::Mat factor(side, 1, CV_32F);
    for (int32_t i = 0; i < side; ++i)
        factor.at<float>(i) = static_cast<float>(v[static_cast<size_t>(i)]) / static_cast<float>(sum);
    // Side 9 is therefore compared with cv::sepFilter2D alone.
    if (side <= 7) {
        k.peers.push_back({"cv::GaussianBlur", [side](const cv::Mat &src, cv::Mat &dst) {
                               cv::GaussianBlur(src, dst, cv::Size(side, side), 0, 0,
                                                cv::BORDER_REPLICATE);
                           }});
    }
    k.peers.push_back({"cv::sepFilter2D", [factor](const cv::Mat &src, cv::Mat &dst) {
                           cv::sepFilter2D(src, dst, -1, factor, factor, cv::Point(-1, -1), 0,
                                           cv::BORDER_REPLICATE);
                       }});
    return k;
}

KernelCase generalCase(const char *name, int32_t side, int32_t divisor, std::vector<int32_t> coefficients) {
    KernelCase k{name, side, divisor, std::move(coefficients), {}};
    // The parameter was moved from in the line above, so the coefficients have to be read from k.
    k.peers.push_back(filter2D(side, divisor, k.coefficients));
    return k;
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

    // For side 3 a window sum of 14 gives 1 rounded down and 2 to nearest. qximg is held to the
    // first, while the peer is described against both.
    const Image floor = boxMean(in.image, n, false);
    const Image nearest = boxMean(in.image, n, true);
    const long long total = static_cast<long long>(floor.pixels.size());
    const int64_t qxDiffer = countDifferences(bitmap.read(), floor);
    const Image peer = unwrap(dst);
    const int64_t peerFloor = countDifferences(peer, floor);
    const int64_t peerNearest = countDifferences(peer, nearest);
    std::string note = peerNote("floor(S/N²)", peerFloor, total);
    // Dropping "peer " from the second note joins the two, as in "peer off floor(S/N²) in 40.00%,
    // = round(S/N²)".
    note += ", " + peerNote("round(S/N²)", peerNearest, total).substr(5);
    row.exact = exactText(qxDiffer, note, total);
    row.mismatch = qxDiffer != 0;
    context.add(row);
}

}  // namespace

void runFilterSuite(const Context &context) {
    const NamedInput inputs[] = {{"gray", context.inputs.gray}, {"24-bit", context.inputs.colour}};
    // In each kernel the coefficients add up to the divisor, so flat areas keep their value; the
    // sharpening one gives 5 - 4 = 1.
    const KernelCase kernels[] = {
        generalCase("spatial 3×3 sharpen", 3, 1, {0, -1, 0, -1, 5, -1, 0, -1, 0}),
        generalCase("spatial 3×3 smooth ÷16", 3, 16, {1, 2, 1, 2, 4, 2, 1, 2, 1}),
        generalCase("spatial 5×5 Gauss ÷273", 5, 273,
                    {1, 4, 7, 4, 1, 4, 16, 26, 16, 4, 7, 26, 41, 26, 7, 4, 16, 26, 16, 4, 1, 4, 7, 4, 1}),
        binomialCase("spatial 5×5 binomial ÷256", 5),
        binomialCase("spatial 7×7 binomial ÷4096", 7),
        binomialCase("spatial 9×9 binomial ÷65536", 9),
    };
    for (const KernelCase &k : kernels) {
        // The selection is tested before any work, so a kernel left out costs neither timing nor
        // reference convolutions.
        if (!context.selected(k.name)) continue;
        for (const NamedInput &in : inputs) runSpatial(context, k, in);
    }
    for (int32_t n : {3, 15, 31}) {
        if (!context.selected("average " + std::to_string(n))) continue;
        for (const NamedInput &in : inputs) runAverage(context, n, in);
    }
}

}  // namespace cmp
