// Document clean-up on the page: the binary filter on 1-bit bits against
// Leptonica's brick dilation and erosion (rasterop and DWA), skew measurement
// against pixFindSkew and the whole deskew against pixDeskew. The 1-bit
// paths are word-parallel in both libraries.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "peer_lept.h"
#include "suites.h"

namespace cmp {
namespace {

// Lets the measurement run (0 to 33) and refuses the first report after it,
// so that Zo_DeskewBitmap stops once the angle is known.
int32_t stopAfterMeasuring(int32_t percent) { return percent <= 33 ? 1 : 2; }

using BrickOp = PIX *(*)(PIX *, PIX *, l_int32, l_int32);

// Adds two rows, one for each Leptonica variant, that share a single qximg timing and result. If
// the bitmap cannot be made, one failed row without a peer is added instead.
void runBrick(const Context &context, int32_t n, bool inkGrows) {
    const Image &ink = context.inputs.pageInk;
    // Ink is dark: the minimum lets it grow (dilation), the maximum thins it.
    const std::string name = std::string(inkGrows ? "binary min square " : "binary max square ") +
                             std::to_string(n);
    if (!context.selected(name)) return;
    Row row{name, "page 1-bit"};
    row.pixels = ink.pixelCount();
    // Word 0 selects the minimum (0) or the maximum (1), word 1 holds the side, and the others
    // stay zero. The vector must outlive the timing, because the element may point into it.
    std::vector<int32_t> words(ZO_BINARY_KERNEL_WORDS(n), 0);
    words[0] = inkGrows ? 0 : 1;
    words[1] = n;
    // Side 3 takes the library's predefined element, while other sides use the record built above.
    const BinaryKernel *element =
        n == 3 ? ZO_PREDEFINED_ELEMENT(inkGrows ? BinaryMinSquare : BinaryMaxSquare)
               : reinterpret_cast<const BinaryKernel *>(words.data());
    QxBitmap bitmap;
    if (!bitmap.makePage(ink)) {
        row.failed = true;
        context.add(row);
        return;
    }
    LeptPix source(pixFromInk(ink));
    // Both destinations exist before the timing starts, so the peers write into images of the
    // source's size instead of allocating one in each run.
    LeptPix rasterop(pixCreateTemplate(source.get())), dwa(pixCreateTemplate(source.get()));
    const BrickOp brick = inkGrows ? pixDilateBrick : pixErodeBrick;
    const BrickOp brickDwa = inkGrows ? pixDilateBrickDwa : pixErodeBrickDwa;
    // The order of the contenders fixes the indices used below: 0 is qximg, 1 the rasterop brick
    // and 2 the DWA brick.
    const auto t = timeTogether(
        context,
        {qximgContender(bitmap, ink,
                        [element](BitmapDescriptor *b) { return Zo_BinaryFilterBitmap(b, element); }),
         Contender{{}, [&] { return brick(rasterop.get(), source.get(), n, n) != nullptr; }},
         Contender{{}, [&] { return brickDwa(dwa.get(), source.get(), n, n) != nullptr; }}});
    row.qximgMs = t[0].ms;
    row.failed = !t[0].ok;
    const Image qximg = bitmap.read();

    const struct {
        const char *name;
        const LeptPix &result;
        const Timing &timing;
    } peers[] = {
        {inkGrows ? "pixDilateBrick" : "pixErodeBrick", rasterop, t[1]},
        {inkGrows ? "pixDilateBrickDwa" : "pixErodeBrickDwa", dwa, t[2]},
    };
    // Each peer starts from a fresh copy of the shared row, so nothing set for one peer reaches
    // the other.
    for (const auto &peer : peers) {
        Row peerRow = row;
        peerRow.peer = peer.name;
        // A peer that failed gets no time, which leaves its time and ratio cells blank instead of
        // showing a meaningless figure.
        peerRow.peerMs = peer.timing.ok ? peer.timing.ms : kNone;
        const int64_t differ = countDifferences(qximg, inkFromPix(peer.result.get()));
        peerRow.exact = equalText(differ, static_cast<long long>(qximg.pixels.size()));
        // A negative count also marks a mismatch, in step with equalText, which reports it as
        // differing shapes.
        peerRow.mismatch = differ != 0;
        context.add(peerRow);
    }
}

std::string degrees(double hundredths) {
    char text[32];
    // The plus flag prints the sign of positive angles as well: 150 becomes +1.50°.
    std::snprintf(text, sizeof text, "%+.2f°", hundredths / 100.0);
    return text;
}

void runSkew(const Context &context, bool oneBit) {
    const Image &page = oneBit ? context.inputs.pageInk : context.inputs.pageGray;
    const char *input = oneBit ? "page 1-bit" : "page 8-bit";
    QxBitmap bitmap;
    // The outcome is tested inside the qximg contenders rather than here, so a bitmap that could
    // not be made still yields rows, marked as failed.
    const bool made = oneBit ? bitmap.makePage(page) : bitmap.makeFrom(page);
    LeptPix source(oneBit ? pixFromInk(page) : pixFromGray(page));

    if (context.selected("deskew measure")) {
        Row row{"deskew measure", input};
        row.pixels = page.pixelCount();
        int32_t angle = 0;
        float peerAngle = 0, confidence = 0;
        // The callback is in place only while measuring. It has to be removed before the rotation
        // case below, which would otherwise stop at the first report above 33 percent.
        Zo_SetProgressCallback(stopAfterMeasuring);
        const auto t = timeTogether(
            context,
            {Contender{{}, [&] { return made && Zo_DeskewBitmap(bitmap.get(), &angle) == 2; }},
             Contender{{}, [&] {
                           // pixFindSkew works on 1-bit images, so the 8-bit page is thresholded
                           // first. That happens inside the timed run, and the peer's name in the
                           // row says so.
                           LeptPix binary(oneBit ? nullptr
                                                 : pixThresholdToBinary(source.get(), 128));
                           return pixFindSkew(oneBit ? source.get() : binary.get(), &peerAngle,
                                              &confidence) == 0;
                       }}});
        Zo_SetProgressCallback(nullptr);
        row.qximgMs = t[0].ms;
        row.failed = !t[0].ok;
        row.peer = oneBit ? "pixFindSkew" : "pixThresholdToBinary + pixFindSkew";
        row.peerMs = t[1].ms;
        // The qximg angle is already in hundredths of a degree, while Leptonica's is in degrees
        // and is scaled to match. The two are shown side by side and never set the mismatch flag.
        row.exact = "n/a (angle " + degrees(angle) + ", peer " + degrees(peerAngle * 100.0) + ")";
        context.add(row);
    }
    if (context.selected("deskew rotate")) {
        Row row{"deskew rotate", input};
        row.pixels = page.pixelCount();
        const auto t = timeTogether(
            context,
            {qximgContender(bitmap, page,
                            [made](BitmapDescriptor *b) {
                                return made ? Zo_DeskewBitmap(b, nullptr) : RC_BAD_BITMAP;
                            }),
             Contender{{}, [&] {
                           // Each run receives a new image, which the LeptPix owns and releases
                           // before the run ends.
                           LeptPix deskewed(pixDeskew(source.get(), 0));
                           return deskewed.get() != nullptr;
                       }}});
        row.qximgMs = t[0].ms;
        row.failed = !t[0].ok;
        row.peer = "pixDeskew";
        row.peerMs = t[1].ms;
        row.exact = "n/a (own rotation)";
        context.add(row);
    }
}

}  // namespace

void runDocumentSuite(const Context &context) {
    // The two sides exercise both ways of choosing the element: predefined for 3, built from words
    // for 15.
    for (int32_t n : {3, 15}) {
        runBrick(context, n, true);
        runBrick(context, n, false);
    }
    runSkew(context, true);
    runSkew(context, false);
}

}  // namespace cmp
