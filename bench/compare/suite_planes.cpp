// Colour planes of kind 0 (blue, green, red) against cv::split and cv::merge.
// Both are one pass that moves every byte once. qximg creates its output
// bitmaps in the call, as its interface asks, so the peers are timed twice:
// into matrices that already exist and into new ones (fresh pages, like qximg).
#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

#include "cv_image.h"
#include "suites.h"

namespace cmp {
namespace {

// qximg against the peer writing into kept outputs and into new ones.
void timeAndAdd(const Context &context, Row row, const char *peer, const Contender &qximg,
                const std::function<void()> &release, const std::function<void()> &run) {
    const auto t = timeTogether(context, {qximg, peerContender(run), Contender{release, [&] {
                                                                          run();
                                                                          return true;
                                                                      }}});
    row.qximgMs = t[0].ms;
    row.failed = row.failed || !t[0].ok;
    Row kept = row;
    kept.peer = peer;
    kept.peerMs = t[1].ms;
    context.add(kept);
    Row fresh = row;
    fresh.peer = std::string(peer) + ", new output";
    fresh.peerMs = t[2].ms;
    context.add(fresh);
}

}  // namespace

void runPlanesSuite(const Context &context) {
    const bool separateWanted = context.selected("separate kind 0");
    const bool mergeWanted = context.selected("merge kind 0");
    if (!separateWanted && !mergeWanted) return;
    const Image &image = context.inputs.colour;
    const cv::Mat src = wrap(image);
    std::vector<cv::Mat> cvPlanes(3);
    QxBitmap source;
    QxBitmap planes[3];
    BitmapDescriptor *pointers[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    const bool made = source.makeFrom(image);
    const Contender separate{[&] {
                                 for (auto &p : planes) p.discard();
                             },
                             [&] {
                                 return made && Zo_ColorSeparateBitmap(source.get(), pointers, 0) ==
                                                    RC_SUCCESS;
                             }};

    // One untimed separation and merge first, so that the rows carry their
    // checks; the timed runs repeat the same calls.
    Row separateRow{"separate kind 0", "24-bit"};
    separateRow.pixels = image.pixelCount();
    separateRow.failed = !(separate.setUp(), separate.run());
    cv::split(src, cvPlanes);
    int64_t differ = 0;
    for (int j = 0; j < 3; ++j) {
        const int64_t d =
            planes[j].allocated() ? countDifferences(planes[j].read(), unwrap(cvPlanes[j])) : -1;
        differ = d < 0 || differ < 0 ? -1 : differ + d;
    }
    separateRow.exact = equalText(differ, static_cast<long long>(image.pixels.size()));
    separateRow.mismatch = differ != 0;
    if (separateWanted) {
        timeAndAdd(
            context, separateRow, "cv::split", separate,
            [&] {
                for (auto &p : cvPlanes) p.release();
            },
            [&] { cv::split(src, cvPlanes); });
    }
    if (!mergeWanted) return;

    Row mergeRow{"merge kind 0", "24-bit"};
    mergeRow.pixels = image.pixelCount();
    QxBitmap merged;
    const Contender merge{[&] { merged.discard(); },
                          [&] {
                              return !separateRow.failed &&
                                     Zo_ColorMergeBitmap(merged.get(), pointers, 0) == RC_SUCCESS;
                          }};
    mergeRow.failed = !(merge.setUp(), merge.run());
    const int64_t mergeDiffer = merged.allocated() ? countDifferences(merged.read(), image) : -1;
    mergeRow.exact = equalText(mergeDiffer, static_cast<long long>(image.pixels.size()));
    mergeRow.mismatch = mergeDiffer != 0;
    if (cvPlanes[0].empty()) cv::split(src, cvPlanes);
    cv::Mat dst;
    timeAndAdd(context, mergeRow, "cv::merge", merge, [&] { dst.release(); },
               [&] { cv::merge(cvPlanes, dst); });
}

}  // namespace cmp
