// Memory budgets: what one file is expected to take (its bitmap, the
// copies the operations make, the reader's buffers) and a counting budget
// that batch jobs wait on until their files fit. O(1) per estimate beyond
// the header probe; waiting blocks on a condition variable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/outcome.h"
#include "io/image_probe.h"

namespace qxtool {

constexpr uint64_t kNoMemoryLimit = UINT64_MAX;

// "4G", "500M", "64K", "1048576" (bytes; K, M, G, T are powers of 1024, an
// optional trailing B or iB is allowed), or "none". A usage error otherwise.
Outcome parseMemorySize(const std::string &text, uint64_t &bytes);
// 3/4 of the memory available when the tool started (MemAvailable, or the
// room left under the control group's limit when that is smaller);
// kNoMemoryLimit when neither can be read.
uint64_t defaultMemoryLimit();
// "1.5 GiB", "300 MiB", "12 KiB", "17 bytes".
std::string formatBytes(uint64_t bytes);

// Bytes of a kernel bitmap of that size and depth (rows padded as the kernel pads them).
uint64_t bitmapBytes(uint32_t width, uint32_t height, int bits);

// What work on one file will hold at its peak.
struct FileCost {
    bool known = false;  // false when the header could not be probed
    uint64_t bytes = 0;
    std::string what;  // "20000 x 20000 pixels, 24-bit", for messages
};

// The work done on a file after it is read.
struct Workload {
    int extraCopies = 0;  // whole-bitmap copies beside it (a filter's source, a rotation)
    int planes = 0;       // 8-bit planes of the image's size made from it (separate)
    std::string mask;     // --mask file, held as a bitmap and a byte per pixel
};

// The copies pipeline steps make, by operation name: neighbourhood filters
// and deskew keep a whole second bitmap, point operations none.
int copiesForSteps(const std::vector<std::string> &operations);
// 8-bit planes of the image's size that the steps make beside it.
int planesForSteps(const std::vector<std::string> &operations);

FileCost estimateFile(const std::string &path, const Workload &work);
// Failure when the cost exceeds the limit: one line with both sizes.
Outcome checkFits(const std::string &path, const FileCost &cost, uint64_t limit);

// A counting budget of bytes shared by the jobs of a batch.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
    uint64_t limit() const { return limit_; }

    // Reserves `bytes` (at most the limit) once they fit beside what is
    // reserved, or at once when nothing is; false if `cancelled` turns true
    // while waiting (it is asked every 50 ms, as signals cannot notify).
    bool acquire(uint64_t bytes, const std::function<bool()> &cancelled);
    void release(uint64_t bytes);

    // A reservation released on destruction.
    class Hold {
    public:
        Hold(MemoryBudget &budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        ~Hold() { budget_.release(bytes_); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        MemoryBudget &budget_;
        uint64_t bytes_;
    };

private:
    const uint64_t limit_;
    uint64_t used_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

}  // namespace qxtool
