// Test support: bitmaps with raw stored-pixel access (bit arithmetic of our
// own, independent of the kernel's conversions), palettes, resource checks
// and a recording progress callback.
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qxtest {

// Builds palettes and bitmaps through the kernel's calls, then reads and writes their pixels with
// its own bit arithmetic on copied rows. Single-pixel access and fills go through readPixel or
// writePixel and the row copy methods, so the pixel layout is decoded in one place. The resource
// check compares live counts with those taken at its construction. The progress log and the
// allocation sweep hook into the kernel for a scope, and undo the hook when that scope ends.
std::vector<uint8_t> paletteEntries(const std::vector<Rgb> &colors) {
    std::vector<uint8_t> e;
    for (const Rgb &c : colors) {
        e.push_back(c.b);
        e.push_back(c.g);
        e.push_back(c.r);
        e.push_back(0);
    }
    return e;
}

std::vector<uint8_t> grayRampEntries(int bits, bool reversed) {
    const int n = 1 << bits;
    std::vector<Rgb> colors;
    for (int i = 0; i < n; ++i) {
        const int k = reversed ? n - 1 - i : i;
        // Adding (n - 1) / 2 before dividing rounds to nearest: at 3 bits, k = 2 gives (510 + 3) /
        // 7 = 73, where plain division would give 72.
        const uint8_t level = static_cast<uint8_t>((k * 255 + (n - 1) / 2) / (n - 1));
        colors.push_back({level, level, level});
    }
    return paletteEntries(colors);
}

Palette::Palette(const std::vector<uint8_t> &entries) {
    handle_ = Zo_CreatePalette(entries.data(), static_cast<uint32_t>(entries.size() / 4));
    // A non-fatal failure, so the test runs on with handle 0, which the destructor skips.
    EXPECT_NE(handle_, 0u) << "palette not created";
}

Palette::~Palette() {
    if (handle_) Zo_DeletePalette(handle_);
}

Bitmap::Bitmap(int32_t width, int32_t height, int32_t bits, int32_t colorOrder,
               const std::vector<uint8_t> &palette, int32_t rowDirection) {
    ZoHandle pal = 0;
    if (!palette.empty()) pal = Zo_CreatePalette(palette.data(), static_cast<uint32_t>(palette.size() / 4));
    const int r = Zo_MakeBitmap(&d_, ZO_MEMORY_KIND_MAIN, width, height, bits, colorOrder, pal,
                                rowDirection);
    // Released before the status is tested, so the handle is given back even when the bitmap could
    // not be made. Later palette reads go through d_.Palette, not pal.
    if (pal) Zo_DeletePalette(pal);
    EXPECT_EQ(r, RC_SUCCESS) << "bitmap " << width << "x" << height << "x" << bits;
}

Bitmap::~Bitmap() {
    // d_ starts zeroed, so a descriptor in which the flag was never set is not discarded.
    if (d_.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&d_);
}

std::vector<uint8_t> Bitmap::row(int32_t y) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(d_.BytesPerLine));
    Zo_ReadBitmapRow(&d_, bytes.data(), y, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

void Bitmap::setRow(int32_t y, const std::vector<uint8_t> &bytes) {
    Zo_WriteBitmapRow(&d_, bytes.data(), y, static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> Bitmap::allRows() const {
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < d_.Height; ++y) {
        const auto r = row(y);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

std::vector<uint8_t> Bitmap::paletteBytes() const {
    std::vector<uint8_t> e(static_cast<size_t>(d_.ColorCount) * 4);
    if (!e.empty()) Zo_ReadPaletteColors(d_.Palette, 0, d_.ColorCount, e.data());
    return e;
}

// Multi-byte values are little-endian, while packed depths take the most significant bit first. At
// 4 bits, x = 3 covers bits 12..15, the low half of byte 1.
static uint32_t readPixel(const uint8_t *row, int32_t x, int32_t bits) {
    switch (bits) {
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    case 32:
        return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
               (static_cast<uint32_t>(row[4 * x + 3]) << 24);
    default: {
        uint32_t v = 0;
        for (int b = 0; b < bits; ++b) {
            // 64-bit, so that x * bits cannot overflow on wide rows.
            const int64_t bit = static_cast<int64_t>(x) * bits + b;
            v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
        return v;
    }
    }
}

static void writePixel(uint8_t *row, int32_t x, int32_t bits, uint32_t v) {
    switch (bits) {
    case 16: row[2 * x] = v & 255; row[2 * x + 1] = (v >> 8) & 255; return;
    case 24:
        row[3 * x] = v & 255; row[3 * x + 1] = (v >> 8) & 255; row[3 * x + 2] = (v >> 16) & 255;
        return;
    case 32:
        row[4 * x] = v & 255; row[4 * x + 1] = (v >> 8) & 255; row[4 * x + 2] = (v >> 16) & 255;
        row[4 * x + 3] = (v >> 24) & 255;
        return;
    default:
        for (int b = 0; b < bits; ++b) {
            const int64_t bit = static_cast<int64_t>(x) * bits + b;
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
            // Touches only this pixel's bits, so neighbours sharing the byte keep their values.
            if ((v >> (bits - 1 - b)) & 1) row[bit >> 3] |= mask; else row[bit >> 3] &= ~mask;
        }
        return;
    }
}

// Copies the whole stored row for one pixel, so the cost grows with BytesPerLine; fillWith avoids
// this by building each row once.
uint32_t Bitmap::get(int32_t x, int32_t y) const {
    const auto r = row(y);
    return readPixel(r.data(), x, d_.BitsPerPixel);
}

// Reads the row, changes one pixel and writes the whole row back, which keeps the other pixels and
// the padding as they were.
void Bitmap::set(int32_t x, int32_t y, uint32_t value) {
    auto r = row(y);
    writePixel(r.data(), x, d_.BitsPerPixel, value);
    setRow(y, r);
}

Rgb Bitmap::color(int32_t x, int32_t y) const {
    const uint32_t v = get(x, y);
    const bool bgr = d_.ColorOrder == ZO_ORDER_BGR;
    switch (d_.BitsPerPixel) {
    case 16: {
        // Repeats the top three bits below the five, so the ends of the range map exactly: 31
        // becomes 255, 0 stays 0 and 16 becomes 132.
        auto widen = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
        const uint8_t hi = widen((v >> 10) & 31), mid = widen((v >> 5) & 31), lo = widen(v & 31);
        return bgr ? Rgb{hi, mid, lo} : Rgb{lo, mid, hi};
    }
    case 24:
    case 32: {
        const uint8_t b0 = v & 255, b1 = (v >> 8) & 255, b2 = (v >> 16) & 255;
        return bgr ? Rgb{b2, b1, b0} : Rgb{b0, b1, b2};
    }
    default: {
        if (v >= d_.ColorCount) return {0, 0, 0};
        uint8_t e[4] = {0, 0, 0, 0};
        Zo_ReadPaletteColors(d_.Palette, v, 1, e);
        // Entries are stored blue, green, red, so red is read from byte 2.
        return {e[2], e[1], e[0]};
    }
    }
}

void Bitmap::fillWith(const std::function<uint32_t(int32_t, int32_t)> &f) {
    std::vector<uint8_t> r(static_cast<size_t>(d_.BytesPerLine));
    for (int32_t y = 0; y < d_.Height; ++y) {
        // Clears the padding too: a 1-bit row of width 3 gets five zero bits after its last pixel,
        // so whole-row comparisons do not depend on leftovers.
        std::fill(r.begin(), r.end(), 0);
        for (int32_t x = 0; x < d_.Width; ++x) writePixel(r.data(), x, d_.BitsPerPixel, f(x, y));
        setRow(y, r);
    }
}

void Bitmap::fill(uint32_t value) {
    fillWith([value](int32_t, int32_t) { return value; });
}

void Bitmap::fillRandom(std::mt19937 &rng) {
    const int32_t bits = d_.BitsPerPixel;
    uint64_t limit;
    if (bits <= 8) {
        // A palette of 5 colours limits indices to 0..4; without one the full range of the depth
        // is used.
        limit = d_.ColorCount ? d_.ColorCount : (1u << bits);
    } else if (bits == 16) {
        limit = 1u << 16;
    } else {
        // The shift needs 64 bits, since at 32 bits per pixel the limit is 2^32.
        limit = uint64_t(1) << bits;
    }
    fillWith([&](int32_t, int32_t) { return static_cast<uint32_t>(rng() % limit); });
}

ResourceCheck::ResourceCheck()
    : blocks_(Zo_GetLiveBlockCount()), objects_(Zo_GetLiveObjectCount()) {}

int64_t ResourceCheck::blockDelta() const { return Zo_GetLiveBlockCount() - blocks_; }
int64_t ResourceCheck::objectDelta() const { return Zo_GetLiveObjectCount() - objects_; }

bool ResourceCheck::ok(std::initializer_list<const BitmapDescriptor *> bitmaps) const {
    bool good = blockDelta() == 0 && objectDelta() == 0;
    for (const BitmapDescriptor *b : bitmaps) good = good && Zo_GetBitmapLockCount(b) == 0;
    return good;
}

// The callback receives only a percentage, so it finds its log through this pointer. One per
// thread keeps logs on different threads apart.
static thread_local ProgressLog *currentLog = nullptr;

// Saves the outer log and callback before replacing them. Nested logs must therefore end in
// reverse order, as scopes do.
ProgressLog::ProgressLog(int refuseAt, int32_t refuseValue)
    : refuseAt_(refuseAt), refuseValue_(refuseValue), previousLog_(currentLog),
      previous_(Zo_SetProgressCallback(&ProgressLog::callback)) {
    currentLog = this;
}

ProgressLog::~ProgressLog() {
    Zo_SetProgressCallback(previous_);
    currentLog = previousLog_;
}

int32_t ProgressLog::callback(int32_t percent) {
    ProgressLog *log = currentLog;
    if (log == nullptr) return 1;
    log->calls_.push_back(percent);
    // The size after the push is the 1-based number of this call, so a refuseAt_ of 0 never
    // matches.
    return static_cast<int>(log->calls_.size()) == log->refuseAt_ ? log->refuseValue_ : 1;
}

int sweepAllocationFailures(const std::function<void()> &reset, const std::function<int()> &op,
                            const std::function<void(int)> &check, int maxK) {
    int failures = 0;
    for (int k = 0; k < maxK; ++k) {
        reset();
        int r;
        {
            // The inner scope ends the injection before check(k) or the next reset() runs, so
            // their own allocations are not made to fail.
            FailAllocations fail(k);
            r = op();
        }
        // Any other status ends the sweep, success or not; the caller has to judge that last
        // result inside op.
        if (r != RC_NO_MEMORY) return failures;
        ++failures;
        check(k);
    }
    ADD_FAILURE() << "operation still failing after " << maxK << " allocations";
    return failures;
}

}  // namespace qxtest
