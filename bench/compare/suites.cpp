// What the suites share: the timed contenders (qximg in place, a peer call,
// memcpy), the text of the exact column, and the echo of each measured row.
#include "suites.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace cmp {

// Wraps library calls, peer calls and memcpy as contenders, each a set-up step, which may be
// empty, and a run that reports success. The suites pass these to timeTogether, which takes the
// run count from the options, and send finished rows through Context::add, which stamps the photo
// size on them before they reach the report.
void Context::add(Row row) const {
    row.size = size;
    std::fprintf(stderr, "  %-34s %-12s qximg %9.2f ms   %-26s %9.2f ms   %s\n",
                 row.operation.c_str(), row.input.c_str(), row.qximgMs, row.peer.c_str(),
                 row.peerMs, row.exact.c_str());
    report.add(std::move(row));
}

Contender qximgContender(QxBitmap &bitmap, const Image &input, const QxOperation &operation) {
    // The bitmap and input are held by reference and must outlive the contender; the operation is
    // copied, since callers pass temporaries.
    return Contender{[&bitmap, &input] { bitmap.load(input); },
                     [&bitmap, operation] { return operation(bitmap.get()) == RC_SUCCESS; }};
}

Contender peerContender(std::function<void()> run) {
    return Contender{{}, [run = std::move(run)] {
                         run();
                         return true;
                     }};
}

Contender memcpyContender(const Image &image, std::vector<uint8_t> &target) {
    // Sized before the lambda keeps its reference; resizing target later would change how many
    // bytes are copied.
    target.assign(image.pixels.size(), 0);
    return Contender{{}, [&image, &target] {
                         std::memcpy(target.data(), image.pixels.data(), target.size());
                         return target[target.size() / 2] == image.pixels[target.size() / 2];
                     }};
}

std::vector<Timing> timeTogether(const Context &context, const std::vector<Contender> &contenders) {
    return timeTogether(context.options.runs, contenders);
}

std::string exactText(long long qximgDiffer, const std::string &peerNote, long long total) {
    std::string text = qximgDiffer == 0 ? "yes" : "qximg " + equalText(qximgDiffer, total);
    if (!peerNote.empty()) text += "; " + peerNote;
    return text;
}

}  // namespace cmp
