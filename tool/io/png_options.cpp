// The run's PNG compression (--compression) and its parsing. O(1); the
// setting is two atomics, read by every WriteOptions made during the run.
#include <atomic>

#include "io/formats.h"

namespace qxtool {
namespace {

std::atomic<int> runCompression{kPngDefaultCompression};
std::atomic<int> runEncoder{static_cast<int>(PngEncoder::Deflate)};

}  // namespace

void setRunPngOptions(const PngOptions &options) {
    runCompression.store(options.compression, std::memory_order_relaxed);
    runEncoder.store(static_cast<int>(options.encoder), std::memory_order_relaxed);
}

PngOptions runPngOptions() {
    return {runCompression.load(std::memory_order_relaxed),
            static_cast<PngEncoder>(runEncoder.load(std::memory_order_relaxed))};
}

Outcome parsePngCompression(const std::string &text, int &level) {
    if (text == "fast") {
        level = 1;
    } else if (text == "default") {
        level = kPngDefaultCompression;
    } else if (text == "best") {
        level = 9;
    } else if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        level = text[0] - '0';
    } else {
        return Outcome::usage(about("--compression " + text,
                                    "give 0 (stored) to 9 (smallest), fast (1), default (" +
                                        std::to_string(kPngDefaultCompression) + ") or best (9)"));
    }
    return Outcome::success();
}

}  // namespace qxtool
