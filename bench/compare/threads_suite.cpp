// The rows of the threads table: the compute-bound operations on 4096 x 4096
// photos and the A4 page, qximg at every count of the table and the peers at
// their default threading, all taking turns run by run, then a banded memcpy
// of each input's bytes. Each row costs (runs + 1) x (the sum of its
// contenders' times).
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <leptonica/allheaders.h>
#include <vips/vips.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cv_image.h"
#include "inputs.h"
#include "peer_lept.h"
#include "peer_vips.h"
#include "qxkrn_threads.h"
#include "threads_subjects.h"
#include "threads_table.h"

namespace cmp {
namespace {

// Builds and times the rows of the threads table. runThreadsTable makes the inputs, puts the peers
// on their own threading and calls the row groups; these pair a subject maker with peer calls and
// pass them to timeRow, which applies the filter and hands over to timeSelected. There one subject
// per thread count and all peers are timed together, the subjects' results are compared, and rows
// go to the report. The copy rows come last because they depend on which inputs earlier rows
// recorded.
struct Peer {
    std::string name;
    std::function<bool()> run;
};

// Holds references only, so rows can grow the report and the set through a const Table, and the
// objects behind it must outlive it.
struct Table {
    const Options &options;
    ThreadReport &report;
    std::set<std::string> &inputsTimed;  // inputs of the rows timed so far
};

// Times one row: a subject per count and the peers, then checks that every
// count left the bits one thread left.
void timeSelected(const Table &table, const std::string &operation, const std::string &input,
                  const SubjectMaker &make, const std::vector<Peer> &peers) {
    const std::vector<int32_t> &counts = table.report.counts();
    std::vector<std::unique_ptr<Subject>> subjects;
    bool made = true;
    for (size_t k = 0; k < counts.size(); ++k) {
        // All subjects live side by side until the comparison at the end, so memory use grows with
        // the number of counts.
        subjects.push_back(make());
        made = made && subjects.back()->made();
    }
    ThreadRow row;
    row.operation = operation;
    row.input = input;
    row.pixels = subjects.front()->pixels();
    // One subject that could not be made fails the whole row: nothing is timed, the peers
    // included, and a single row without times is reported.
    if (!made) {
        row.failed = true;
        table.report.add(row);
        return;
    }
    std::vector<Contender> contenders;
    for (size_t k = 0; k < counts.size(); ++k) {
        // A borrowed pointer; the subjects vector keeps ownership and outlives the contenders.
        Subject *s = subjects[k].get();
        const int32_t count = counts[k];
        contenders.push_back(Contender{[s] { s->setUp(); }, [s, count] {
                                           // The count is set inside the run because the
                                           // contenders take turns on the same thread. Going back
                                           // to 1 afterwards keeps it from leaking into the next
                                           // contender or a set-up step.
                                           Zo_SetThreadCount(count);
                                           const bool ok = s->run();
                                           Zo_SetThreadCount(1);
                                           return ok;
                                       }});
    }
    // Peers follow the subjects, so peer p has its timing at counts.size() + p: with four counts
    // the second peer is at index 5.
    for (const Peer &p : peers) contenders.push_back(Contender{{}, p.run});
    const std::vector<Timing> t = timeTogether(table.options.runs, contenders);
    for (size_t k = 0; k < counts.size(); ++k) {
        row.qximgMs.push_back(t[k].ms);
        row.failed = row.failed || !t[k].ok;
    }
    // The first count is 1, which makes this the reference for the others.
    const Image one = subjects[0]->result();
    std::string differ;
    // Collects the counts whose bits differ; differences at 4 and 8 produce "NO at 4, 8 threads".
    for (size_t k = 1; k < counts.size(); ++k) {
        if (countDifferences(subjects[k]->result(), one) != 0)
            differ += (differ.empty() ? "" : ", ") + std::to_string(counts[k]);
    }
    // An empty reference also counts as a mismatch, since two missing results would otherwise look
    // equal.
    row.mismatch = !differ.empty() || one.empty();
    row.same = one.empty() ? "NO: no result" : differ.empty() ? "yes" : "NO at " + differ + " threads";
    std::vector<ThreadRow> rows;
    // Without peers the qximg times still need one row; otherwise there is one row per peer, each
    // repeating them.
    if (peers.empty()) rows.push_back(row);
    for (size_t p = 0; p < peers.size(); ++p) {
        ThreadRow peerRow = row;
        peerRow.peer = peers[p].name;
        const Timing &pt = t[counts.size() + p];
        // A failing peer loses only its time; the row's failure flag speaks for qximg alone.
        peerRow.peerMs = pt.ok ? pt.ms : kNone;
        rows.push_back(std::move(peerRow));
    }
    for (ThreadRow &r : rows) {
        std::fprintf(stderr, "  %-28s %-11s qximg %8.2f ms at 1, %8.2f ms at %-3d %-30s %8.2f ms   %s\n",
                     r.operation.c_str(), r.input.c_str(), r.qximgMs.front(), r.qximgMs.back(), counts.back(),
                     r.peer.c_str(), r.peerMs, r.same.c_str());
        // Moved last, because the line printed above still reads the row's strings and times.
        table.report.add(std::move(r));
    }
}

void timeRow(const Table &table, const std::string &operation, const std::string &input, const SubjectMaker &make,
             const std::vector<Peer> &peers) {
    if (!selectedBy(table.options, operation)) return;
    // Recorded only after the filter lets the row through, so copyRows measures inputs that were
    // really used.
    table.inputsTimed.insert(input);
    timeSelected(table, operation, input, make, peers);
}

// A peer call that cannot fail (OpenCV reports errors by exception).
Peer always(std::string name, std::function<void()> run) {
    return {std::move(name), [run = std::move(run)] {
                run();
                return true;
            }};
}

std::vector<int32_t> binomial(int32_t side) {
    std::vector<int32_t> v(static_cast<size_t>(side), 0);
    v[0] = 1;
    // Builds one row of Pascal's triangle in place. j runs downwards so that each sum reads the
    // previous row's neighbour: 1 0 0 becomes 1 1 0, then 1 2 1. Running upwards would add values
    // already updated. Side 5 gives 1 4 6 4 1, with sum 16.
    for (int32_t i = 1; i < side; ++i)
        for (int32_t j = i; j > 0; --j) v[static_cast<size_t>(j)] += v[static_cast<size_t>(j - 1)];
    return v;
}

// A spatial kernel record: divisor, bias 0, side, then the weights.
std::vector<int32_t> kernelWords(int32_t side, int32_t divisor, const std::vector<int32_t> &weights) {
    std::vector<int32_t> words(ZO_SPATIAL_KERNEL_WORDS(side));
    words[0] = divisor;
    words[1] = 0;
    words[2] = side;
    // Weights are stored row by row after the three header words, so a 5 x 5 kernel fills words 3
    // to 27. They must fit the record sized for side.
    std::copy(weights.begin(), weights.end(), words.begin() + 3);
    return words;
}

// Keeps a reference to the words, not a copy: the caller's vector has to live, unchanged, until
// the row is timed.
QxOperation spatial(const std::vector<int32_t> &words) {
    return [&words](BitmapDescriptor *b) {
        return Zo_SpatialFilterBitmap(b, reinterpret_cast<const SpatialKernel *>(words.data()));
    };
}

void filterRows(const Table &table, const Inputs &in) {
    const cv::Mat gray = wrap(in.gray), colour = wrap(in.colour);
    cv::Mat out(colour.size(), colour.type()), outGray(gray.size(), gray.type());

    const std::vector<int32_t> gauss = {1, 4, 7, 4, 1, 4, 16, 26, 16, 4, 7, 26, 41, 26, 7,
                                        4, 16, 26, 16, 4, 1, 4, 7, 4, 1};
    // The weights add up to 273, the divisor, so a flat area keeps its value.
    const std::vector<int32_t> gaussWords = kernelWords(5, 273, gauss);
    cv::Mat gaussKernel(5, 5, CV_32F);
    // Turns the flat list into rows and columns: index 7 is row 1, column 2, with weight 26.
    for (int32_t i = 0; i < 25; ++i) gaussKernel.at<float>(i / 5, i % 5) = static_cast<float>(gauss[i]) / 273.0f;
    timeRow(table, "spatial 5×5 Gauss ÷273", "24-bit", inPlace(in.colour, spatial(gaussWords)),
            {always("cv::filter2D", [&] {
                // Anchor -1, -1 centres the kernel and the offset is 0. Replicated edges are asked
                // for explicitly because OpenCV's default mirrors the border instead.
                cv::filter2D(colour, out, -1, gaussKernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            })});

    const std::vector<int32_t> v = binomial(5);
    std::vector<int32_t> outer;
    // The outer product of 1 4 6 4 1 with itself: 1 in the corners, 36 in the centre, 256 in
    // total, which is the divisor used below.
    for (int32_t a : v)
        for (int32_t b : v) outer.push_back(a * b);
    const std::vector<int32_t> binomialWords = kernelWords(5, 256, outer);
    cv::Mat factor(5, 1, CV_32F);
    // Each one-dimensional pass divides by 16, so the two passes together divide by 256 like the
    // qximg kernel.
    for (int32_t i = 0; i < 5; ++i) factor.at<float>(i) = static_cast<float>(v[static_cast<size_t>(i)]) / 16.0f;
    // With sigma 0 and size 5, OpenCV's Gaussian uses the same 1 4 6 4 1 weights, so both peers
    // compute the filter that qximg is given.
    for (const bool isColour : {false, true}) {
        const cv::Mat &src = isColour ? colour : gray;
        cv::Mat &dst = isColour ? out : outGray;
        timeRow(table, "spatial 5×5 binomial ÷256", isColour ? "24-bit" : "gray",
                inPlace(isColour ? in.colour : in.gray, spatial(binomialWords)),
                {always("cv::GaussianBlur",
                        [&] { cv::GaussianBlur(src, dst, cv::Size(5, 5), 0, 0, cv::BORDER_REPLICATE); }),
                 always("cv::sepFilter2D", [&] {
                     cv::sepFilter2D(src, dst, -1, factor, factor, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
                 })});
    }
    timeRow(table, "average 15", "24-bit",
            inPlace(in.colour, [](BitmapDescriptor *b) { return Zo_AverageFilterBitmap(b, 15); }),
            {always("cv::blur", [&] { cv::blur(colour, out, cv::Size(15, 15), cv::Point(-1, -1), cv::BORDER_REPLICATE); })});
}

void rankRows(const Table &table, const Inputs &in) {
    const cv::Mat gray = wrap(in.gray), colour = wrap(in.colour);
    cv::Mat out(colour.size(), colour.type()), outGray(gray.size(), gray.type()), small;
    for (const int32_t n : {5, 15}) {
        // vipsMedian reports its own success, so it is a plain Peer; the OpenCV call returns
        // nothing and needs the wrapper. No output image is requested, as only the time matters
        // here.
        timeRow(table, "median " + std::to_string(n), "24-bit",
                inPlace(in.colour, [n](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, n); }),
                {always("cv::medianBlur", [&, n] { cv::medianBlur(colour, out, n); }),
                 Peer{"vips_rank", [&, n] { return vipsMedian(in.colour, n, nullptr); }}});
    }
    timeRow(table, "mosaic 8", "24-bit", inPlace(in.colour, [](BitmapDescriptor *b) { return Zo_MosaicBitmap(b, 8); }),
            {always("cv::resize area, then nearest", [&] {
                // Shrinking by area averages each 8 x 8 block, and nearest-neighbour enlarging
                // spreads that average back over it. The photo sides, 4096 or 512, divide by 8
                // without remainder.
                cv::resize(colour, small, cv::Size(colour.cols / 8, colour.rows / 8), 0, 0, cv::INTER_AREA);
                cv::resize(small, out, colour.size(), 0, 0, cv::INTER_NEAREST);
            })});
    timeRow(table, "despeckle", "gray", inPlace(in.gray, Zo_DespeckleBitmap),
            {always("cv::medianBlur 3", [&] { cv::medianBlur(gray, outGray, 3); })});

    std::vector<int32_t> maxWords(ZO_BINARY_KERNEL_WORDS(15), 0), minWords(ZO_BINARY_KERNEL_WORDS(15), 0);
    // The first word selects the maximum; minWords keeps its 0 there and so selects the minimum.
    // Both vectors must outlive the operations, which hold only pointers into them.
    maxWords[0] = 1;
    maxWords[1] = minWords[1] = 15;
    const auto *maxSquare = reinterpret_cast<const BinaryKernel *>(maxWords.data());
    const auto *minSquare = reinterpret_cast<const BinaryKernel *>(minWords.data());
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15));
    timeRow(table, "binary max square 15", "gray",
            inPlace(in.gray, [maxSquare](BitmapDescriptor *b) { return Zo_BinaryFilterBitmap(b, maxSquare); }),
            {always("cv::dilate", [&] { cv::dilate(gray, outGray, square); })});
    // Ink is dark: the minimum lets it grow, as the peer's dilation of set bits.
    LeptPix ink(pixFromInk(in.pageInk)), grown(pixCreateTemplate(ink.get()));
    // The trailing true loads the input as a 1-bit page. The peer writes into grown, created once
    // with ink's dimensions, so its runs need no new result image.
    timeRow(table, "binary min square 15", "page 1-bit",
            inPlace(in.pageInk, [minSquare](BitmapDescriptor *b) { return Zo_BinaryFilterBitmap(b, minSquare); }, true),
            {Peer{"pixDilateBrick", [&] { return pixDilateBrick(grown.get(), ink.get(), 15, 15) != nullptr; }}});
}

void pointRows(const Table &table, const Inputs &in) {
    const cv::Mat colour = wrap(in.colour);
    cv::Mat hsv(colour.size(), colour.type()), out(colour.size(), colour.type());
    cv::Mat hueLut(1, 256, CV_8UC3), saturationLut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        const auto same = static_cast<uint8_t>(i);
        // The full-range conversion spreads 360 degrees over 256 steps, so 120 degrees is 85
        // steps. The cast wraps around the colour circle: hue 200 becomes 285, stored as 29.
        hueLut.at<cv::Vec3b>(0, i) = cv::Vec3b(static_cast<uint8_t>(i + 120 * 256 / 360), same, same);
        // Adds 300 thousandths of 255, rounded to 77, and clamps: 100 becomes 177, while 200 stops
        // at 255. Saturation must not wrap as hue does, or strong colours would turn pale.
        saturationLut.at<cv::Vec3b>(0, i) =
            cv::Vec3b(same, static_cast<uint8_t>(std::min(255, i + (255 * 300 + 500) / 1000)), same);
    }
    const auto hsvPeer = [&](const cv::Mat &lut) {
        // The table is captured by value, which copies only the Mat header and shares its counted
        // data; the work images are captured by reference and reused by each run.
        return always("cv::cvtColor HSV + LUT", [&, lut] {
            cv::cvtColor(colour, hsv, cv::COLOR_BGR2HSV_FULL);
            cv::LUT(hsv, lut, hsv);
            cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR_FULL);
        });
    };
    timeRow(table, "hue +120", "24-bit", inPlace(in.colour, [](BitmapDescriptor *b) { return Zo_ChangeBitmapHue(b, 120); }),
            {hsvPeer(hueLut)});
    timeRow(table, "saturation +300", "24-bit",
            inPlace(in.colour, [](BitmapDescriptor *b) { return Zo_ChangeBitmapSaturation(b, 300); }),
            {hsvPeer(saturationLut)});
    // Signed 16-bit samples, because the noise goes below zero.
    cv::Mat noise(colour.size(), CV_16SC3);
    // The last argument runs each pass on a fresh thread. Without it the subjects could continue
    // one noise sequence from different points, and the comparison between counts would fail.
    timeRow(table, "noise 300", "24-bit",
            inPlace(in.colour, [](BitmapDescriptor *b) { return Zo_AddBitmapNoise(b, 300, ZO_CHANNEL_ALL); }, false, true),
            {always("cv::randu + cv::add", [&] {
                // The upper bound is exclusive, so whole values run from -76 to 76.
                cv::randu(noise, cv::Scalar::all(-76), cv::Scalar::all(77));
                // The 8-bit output saturates: 250 plus 76 gives 255 rather than wrapping.
                cv::add(colour, noise, out, cv::noArray(), CV_8U);
            })});
}

void planeRows(const Table &table, const Inputs &in) {
    const cv::Mat colour = wrap(in.colour);
    std::vector<cv::Mat> planes(3), hsvPlanes(3);
    cv::Mat hsv, merged;
    // The planes are filled up front because the merge peers read them even when the filter skips
    // the separation rows.
    cv::split(colour, planes);
    cv::cvtColor(colour, hsv, cv::COLOR_BGR2HSV_FULL);
    cv::split(hsv, hsvPlanes);
    timeRow(table, "separate kind 0", "24-bit", separation(in.colour, ZO_PLANES_BGR),
            {always("cv::split", [&] { cv::split(colour, planes); })});
    timeRow(table, "separate hsv", "24-bit", separation(in.colour, ZO_PLANES_HSV), {always("cv::cvtColor HSV + cv::split", [&] {
                cv::cvtColor(colour, hsv, cv::COLOR_BGR2HSV_FULL);
                cv::split(hsv, hsvPlanes);
            })});
    timeRow(table, "merge kind 0", "24-bit", merging(in.colour, ZO_PLANES_BGR),
            {always("cv::merge", [&] { cv::merge(planes, merged); })});
    timeRow(table, "merge hsv", "24-bit", merging(in.colour, ZO_PLANES_HSV), {always("cv::merge + cv::cvtColor HSV", [&] {
                cv::merge(hsvPlanes, hsv);
                cv::cvtColor(hsv, merged, cv::COLOR_HSV2BGR_FULL);
            })});
}

void deskewRows(const Table &table, const Inputs &in) {
    for (const bool oneBit : {true, false}) {
        const Image &page = oneBit ? in.pageInk : in.pageGray;
        const char *input = oneBit ? "page 1-bit" : "page 8-bit";
        // Owned for one pass of the loop and shared by both rows' peers, which only read it.
        LeptPix source(oneBit ? pixFromInk(page) : pixFromGray(page));
        timeRow(table, "deskew measure", input, skewMeasure(page, oneBit),
                {Peer{oneBit ? "pixFindSkew" : "pixThresholdToBinary + pixFindSkew", [&, oneBit] {
                          float angle = 0, confidence = 0;
                          // pixFindSkew works on 1-bit images, so the gray page is thresholded
                          // inside the run and that cost counts towards the peer's time. For the
                          // 1-bit page binary stays null and is not used.
                          LeptPix binary(oneBit ? nullptr : pixThresholdToBinary(source.get(), 128));
                          // Leptonica returns 0 for success here, unlike the calls that return an
                          // image or null.
                          return pixFindSkew(oneBit ? source.get() : binary.get(), &angle, &confidence) == 0;
                      }}});
        // This row covers the whole deskew, measurement included; the angle is not asked for.
        timeRow(table, "deskew rotate", input,
                inPlace(page, [](BitmapDescriptor *b) { return Zo_DeskewBitmap(b, nullptr); }, oneBit),
                {Peer{"pixDeskew", [&] {
                          // Each run owns its result and frees it before returning, so repeated
                          // runs do not pile up images.
                          LeptPix deskewed(pixDeskew(source.get(), 0));
                          return deskewed.get() != nullptr;
                      }}});
    }
}

// A banded memcpy of each input's bytes, for every input some row was timed
// on (or all of them when the filter names memcpy): what the memory system
// allows a pass over those bytes on each count, beside the rows' speed-ups.
void copyRows(const Table &table, const Inputs &in) {
    const std::string operation = "memcpy (same bytes)";
    // An empty filter selects this name too, so all four inputs are copied. With the filter "hue"
    // only the 24-bit input is, since no other was timed.
    const bool named = selectedBy(table.options, operation);
    // The input names must match the strings given to timeRow exactly, because they are looked up
    // in inputsTimed. The bits give the stored row size: 1 for the ink page, although its image
    // has a sample per pixel.
    const struct {
        const char *input;
        const Image &image;
        int32_t bits;
    } copies[] = {{"gray", in.gray, 8}, {"24-bit", in.colour, 24}, {"page 1-bit", in.pageInk, 1},
                  {"page 8-bit", in.pageGray, 8}};
    for (const auto &c : copies)
        if (named || table.inputsTimed.count(c.input) != 0)
            timeSelected(table, operation, c.input, bandedCopy(c.image, c.bits), {});
}

// The peers at their own defaults for the length of the table, one thread
// again afterwards (the single-thread tables' setting).
class PeerDefaults {
public:
    // Thread settings of both libraries are process-wide, so the destructor puts them back however
    // the table ends, an exception from OpenCV included.
    explicit PeerDefaults(const PeerThreading &peers) {
        cv::setNumThreads(peers.openCvThreads);
        vips_concurrency_set(peers.vipsConcurrency);
    }
    ~PeerDefaults() {
        cv::setNumThreads(1);
        vips_concurrency_set(1);
    }
    // Not copyable: a copy's destructor would set the peers back to one thread while the table was
    // still running.
    PeerDefaults(const PeerDefaults &) = delete;
    PeerDefaults &operator=(const PeerDefaults &) = delete;
};

}  // namespace

void runThreadsTable(const Options &options, const PeerThreading &peers, ThreadReport &report) {
    // A quick run uses 512 x 512 photos and a page a quarter as long on each side.
    const int32_t scale = options.quick ? 8 : 1;
    // Subjects and peers refer to these images by reference, so they live here for the length of
    // the table.
    Inputs in;
    in.gray = makePhoto(4096 / scale, 4096 / scale, 1, 11);
    in.colour = makePhoto(4096 / scale, 4096 / scale, 3, 23);
    in.pageInk = makePageInk(options.quick ? 620 : 2480, options.quick ? 877 : 3508, 2, 37);
    // Rendered from the ink page, which therefore has to be made first; both pages show the same
    // content.
    in.pageGray = renderPageGray(in.pageInk);
    std::fprintf(stderr, "qximg_compare: threads table, gray and 24-bit %dx%d, page %dx%d, qximg at", in.gray.width,
                 in.gray.height, in.pageInk.width, in.pageInk.height);
    for (int32_t n : report.counts()) std::fprintf(stderr, " %d", n);
    std::fprintf(stderr, " threads, peers at their defaults, median of %d runs after a warm-up\n", options.runs);
    // Must be a named object: an unnamed temporary would be destroyed at the end of this statement
    // and undo the settings before the first row.
    const PeerDefaults defaults(peers);
    std::set<std::string> inputsTimed;
    const Table table{options, report, inputsTimed};
    filterRows(table, in);
    rankRows(table, in);
    pointRows(table, in);
    planeRows(table, in);
    deskewRows(table, in);
    copyRows(table, in);
}

}  // namespace cmp
