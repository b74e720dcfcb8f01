// Test support shared by every suite: an owning bitmap with pixel access that
// does not go through the kernel's conversions (a reference to test them
// against), palettes, resource checks and a recording progress callback.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "qxkrn.h"
#include "qxkrn_diag.h"

namespace qxtest {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

// 4-byte palette entries (blue, green, red, 0).
std::vector<uint8_t> paletteEntries(const std::vector<Rgb> &colors);
// Natural gray ramp of 1 << bits entries (level round(i * 255 / (n - 1))),
// reversed when asked.
std::vector<uint8_t> grayRampEntries(int bits, bool reversed = false);

// Owns a kernel palette handle.
class Palette {
public:
    explicit Palette(const std::vector<uint8_t> &entries);
    explicit Palette(const std::vector<Rgb> &colors) : Palette(paletteEntries(colors)) {}
    ~Palette();
    Palette(const Palette &) = delete;
    Palette &operator=(const Palette &) = delete;
    ZoHandle handle() const { return handle_; }

private:
    ZoHandle handle_ = 0;
};

// Owns a kernel bitmap. Pixel access works on stored rows and raw stored
// values: a palette index (1..8 bits), a 15-bit word (16), or the colour bytes
// packed as byte0 | byte1 << 8 | byte2 << 16 (| byte3 << 24 for 32 bits).
class Bitmap {
public:
    // bits as for Zo_MakeBitmap (0 = 8-bit gray); palette entries optional.
    Bitmap(int32_t width, int32_t height, int32_t bits, int32_t colorOrder = ZO_ORDER_BGR,
           const std::vector<uint8_t> &palette = {}, int32_t rowDirection = 0);
    ~Bitmap();
    Bitmap(const Bitmap &) = delete;
    Bitmap &operator=(const Bitmap &) = delete;

    BitmapDescriptor *desc() { return &d_; }
    const BitmapDescriptor *desc() const { return &d_; }
    int32_t width() const { return d_.Width; }
    int32_t height() const { return d_.Height; }
    int32_t bits() const { return d_.BitsPerPixel; }

    // Stored-row access (y = stored row).
    uint32_t get(int32_t x, int32_t y) const;
    void set(int32_t x, int32_t y, uint32_t value);
    // Display-row access (y = 0 at the top whatever RowDirection).
    uint32_t getShown(int32_t x, int32_t y) const { return get(x, storedRow(y)); }
    void setShown(int32_t x, int32_t y, uint32_t value) { set(x, storedRow(y), value); }
    int32_t storedRow(int32_t y) const {
        return d_.RowDirection == ZO_ROWS_BOTTOM_UP ? d_.Height - 1 - y : y;
    }

    // The colour a pixel shows: through the palette for 1..8 bits (indices at
    // or above ColorCount read as black), 5-5-5 widened, bytes by ColorOrder.
    Rgb color(int32_t x, int32_t y) const;

    std::vector<uint8_t> row(int32_t y) const;  // BytesPerLine bytes
    void setRow(int32_t y, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> allRows() const;  // every stored row, concatenated
    std::vector<uint8_t> paletteBytes() const;  // ColorCount entries

    // Every pixel a random stored value valid for the depth (indices below
    // ColorCount when there is a palette).
    void fillRandom(std::mt19937 &rng);
    void fill(uint32_t value);
    // Applies f(x, y) -> stored value to every pixel (y = stored row).
    void fillWith(const std::function<uint32_t(int32_t, int32_t)> &f);

private:
    BitmapDescriptor d_{};
};

// Live kernel blocks and objects at construction; ok() tells whether they are
// back to those numbers and no lock is held on the given bitmaps.
class ResourceCheck {
public:
    ResourceCheck();
    bool ok(std::initializer_list<const BitmapDescriptor *> bitmaps = {}) const;
    int64_t blockDelta() const;
    int64_t objectDelta() const;

private:
    int64_t blocks_;
    int64_t objects_;
};

// Registers a recording progress callback on the calling thread for its
// scope (restoring the previous one after). The k-th call (1-based) returns
// `refuseValue` when refuseAt == k, else 1.
class ProgressLog {
public:
    explicit ProgressLog(int refuseAt = 0, int32_t refuseValue = 0);
    ~ProgressLog();
    ProgressLog(const ProgressLog &) = delete;
    ProgressLog &operator=(const ProgressLog &) = delete;
    const std::vector<int32_t> &calls() const { return calls_; }
    // Sets what the call with the given 1-based number returns.
    void refuseAt(int call, int32_t value) { refuseAt_ = call; refuseValue_ = value; }

private:
    static int32_t callback(int32_t percent);
    std::vector<int32_t> calls_;
    int refuseAt_;
    int32_t refuseValue_;
    ProgressLog *previousLog_;
    ProgressCallback previous_;
};

// Turns injected allocation failures off when it goes out of scope.
struct FailAllocations {
    explicit FailAllocations(int64_t n) { Zo_FailAllocationsAfter(n); }
    ~FailAllocations() { Zo_FailAllocationsAfter(-1); }
};

// Runs op() with Zo_FailAllocationsAfter(k) for k = 0, 1, ... until it
// returns something other than RC_NO_MEMORY (at most maxK tries). Before each
// try reset() rebuilds the inputs; after each failing try check(k) is called
// (assert there). Returns the number of failing tries.
int sweepAllocationFailures(const std::function<void()> &reset, const std::function<int()> &op,
                            const std::function<void(int)> &check, int maxK = 1000);

}  // namespace qxtest
