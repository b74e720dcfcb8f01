// Size parsing, the default limit from /proc/meminfo and the control group,
// the cost model and the counting budget. O(1) per call beyond reading two
// small files once and the header probe.
#include "io/memory_budget.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "qxkrn.h"

namespace qxtool {
namespace {

// Codec state, row buffers and the library's working rows beside the bitmaps.
constexpr uint64_t kFixedBytes = uint64_t{1} << 20;

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// A number in a one-line file (the control group's), or 0.
uint64_t numberIn(const char *path) {
    std::ifstream in(path);
    uint64_t v = 0;
    return in >> v ? v : 0;
}

}  // namespace

Outcome parseMemorySize(const std::string &text, uint64_t &bytes) {
    const auto bad = [&] {
        return Outcome::usage(about("--memory-limit " + text,
                                    "give a size such as 500M or 4G (K, M, G, T: powers of 1024), or none"));
    };
    if (text == "none") {
        bytes = kNoMemoryLimit;
        return Outcome::success();
    }
    size_t at = 0;
    uint64_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        if (value > (UINT64_MAX - digit) / 10) return bad();
        value = value * 10 + digit;
        ++at;
    }
    if (at == 0) return bad();
    std::string unit = text.substr(at);
    for (char &c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (unit.size() == 3 && unit.substr(1) == "IB") unit.resize(1);
    if (unit.size() == 2 && unit[1] == 'B' && unit[0] != 'B') unit.resize(1);
    int shift = 0;
    if (unit.empty() || unit == "B") shift = 0;
    else if (unit == "K") shift = 10;
    else if (unit == "M") shift = 20;
    else if (unit == "G") shift = 30;
    else if (unit == "T") shift = 40;
    else return bad();
    if (value == 0 || value > (UINT64_MAX >> shift)) return bad();
    bytes = value << shift;
    return Outcome::success();
}

uint64_t defaultMemoryLimit() {
    static const uint64_t limit = [] {
        uint64_t available = 0;
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        uint64_t kb = 0;
        std::string unit;
        while (meminfo >> key >> kb) {
            std::getline(meminfo, unit);
            if (key == "MemAvailable:") {
                available = saturatingMul(kb, 1024);
                break;
            }
        }
        const uint64_t cgroupMax = numberIn("/sys/fs/cgroup/memory.max");  // 0 for "max"
        if (cgroupMax > 0) {
            const uint64_t used = numberIn("/sys/fs/cgroup/memory.current");
            const uint64_t room = cgroupMax > used ? cgroupMax - used : 0;
            if (available == 0 || room < available) available = room;
        }
        return available > 0 ? available / 4 * 3 : kNoMemoryLimit;
    }();
    return limit;
}

std::string formatBytes(uint64_t bytes) {
    const char *units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double v = static_cast<double>(bytes) / 1024;
    int u = 0;
    while (v >= 1024 && u < 3) {
        v /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return text;
}

uint64_t bitmapBytes(uint32_t width, uint32_t height, int bits) {
    BitmapDescriptor d{};
    const int32_t w = width > INT32_MAX ? INT32_MAX : static_cast<int32_t>(width);
    if (Zo_InitBitmapDescriptor(&d, w, 1, bits == 8 ? 0 : bits) == RC_SUCCESS && d.BytesPerLine > 0) {
        return saturatingMul(static_cast<uint64_t>(d.BytesPerLine), height);
    }
    // Wider than a kernel row can be: the reader refuses it anyway.
    return saturatingMul((uint64_t{width} * static_cast<uint64_t>(bits) + 31) / 32 * 4, height);
}

int copiesForSteps(const std::vector<std::string> &operations) {
    // Neighbourhood filters keep their source; rotations, flips, crops and
    // binarize make their result beside the bitmap.
    static const char *const keepsCopy[] = {"filter", "sharpen", "emboss", "average", "median", "mosaic",
                                            "despeckle", "morph", "deskew", "rotate", "flip", "crop",
                                            "trim", "binarize", "border", "clean"};
    for (const std::string &op : operations) {
        for (const char *name : keepsCopy) {
            if (op == name) return 1;  // steps run one after another: one copy at a time
        }
    }
    return 0;
}

int planesForSteps(const std::vector<std::string> &operations) {
    // Border removal marks the page's dark edge in a byte per pixel.
    for (const std::string &op : operations) {
        if (op == "border" || op == "clean") return 1;
    }
    return 0;
}

FileCost estimateFile(const std::string &path, const Workload &work) {
    FileCost cost;
    ImageShape shape;
    if (!probeImage(path, shape)) return cost;
    cost.known = true;
    cost.what = std::to_string(shape.width) + " x " + std::to_string(shape.height) + " pixels, " +
                std::to_string(shape.bits) + "-bit";
    const uint64_t bitmap = bitmapBytes(shape.width, shape.height, shape.bits);
    // Reading holds the bitmap and the reader's buffers; working, the bitmap
    // and its copies. The larger of the two is the peak.
    const uint64_t reading = saturatingAdd(bitmap, shape.readerBytes);
    const uint64_t planes = saturatingMul(bitmapBytes(shape.width, shape.height, 8),
                                          static_cast<uint64_t>(work.planes));
    const uint64_t working =
        saturatingAdd(saturatingMul(bitmap, 1 + static_cast<uint64_t>(work.extraCopies)), planes);
    uint64_t total = saturatingAdd(reading > working ? reading : working, kFixedBytes);
    if (!work.mask.empty()) {
        // The mask's own bitmap and the byte per pixel handed to the kernel.
        ImageShape m;
        const uint64_t maskBitmap = probeImage(work.mask, m) ? bitmapBytes(m.width, m.height, m.bits) : 0;
        total = saturatingAdd(total, saturatingAdd(maskBitmap, uint64_t{shape.width} * shape.height));
    }
    cost.bytes = total;
    return cost;
}

Outcome checkFits(const std::string &path, const FileCost &cost, uint64_t limit) {
    if (!cost.known || cost.bytes <= limit) return Outcome::success();
    return Outcome::failed(about(path, "needs about " + formatBytes(cost.bytes) + " of memory (" + cost.what +
                                           "), more than the memory limit of " + formatBytes(limit) +
                                           "; see --memory-limit"));
}

bool MemoryBudget::acquire(uint64_t bytes, const std::function<bool()> &cancelled) {
    if (bytes > limit_) bytes = limit_;
    std::unique_lock lock(mutex_);
    while (used_ != 0 && bytes > limit_ - used_) {
        if (cancelled()) return false;
        freed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    used_ += bytes;
    return true;
}

void MemoryBudget::release(uint64_t bytes) {
    if (bytes > limit_) bytes = limit_;
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

}  // namespace qxtool
