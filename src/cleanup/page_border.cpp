// Zo_RemovePageBorder: dark pixels connected to the bitmap's edge, found by
// a scanline flood fill over a Width x Height mask, are painted white.
// O(pixels); the hot loops are the luminance test per pixel and the span
// walks of the fill. The bitmap is held throughout and reached through a
// copy of its descriptor taken under the lock.
#include <algorithm>
#include <cstring>

#include "cleanup/luma_rows.h"
#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "qxclean.h"

namespace {

// A mask pixel moves from kDark to kBorder once and never back, which is what ends the fill and
// makes overlapping seeds harmless.
enum : uint8_t { kLight = 0, kDark = 1, kBorder = 2 };

// A stack of (x, y) seeds in kernel memory, doubled when full.
class SeedStack {
public:
    // Capacity goes from 0 to 4096 seeds, then 8192 and so on. When the larger block can't be had,
    // it returns false with the old seeds still in place.
    bool push(int32_t x, int32_t y) {
        if (size_ == capacity_) {
            const size_t grown = capacity_ ? capacity_ * 2 : 4096;
            qx::KernelBlock bigger = qx::KernelBlock::array(grown, 2 * sizeof(int32_t));
            if (!bigger) return false;
            if (size_) std::memcpy(bigger.get(), block_.get(), size_ * 2 * sizeof(int32_t));
            block_ = std::move(bigger);
            capacity_ = grown;
        }
        int32_t *p = block_.get<int32_t>() + 2 * size_++;
        p[0] = x;
        p[1] = y;
        return true;
    }
    bool pop(int32_t &x, int32_t &y) {
        if (size_ == 0) return false;
        const int32_t *p = block_.get<int32_t>() + 2 * --size_;
        x = p[0];
        y = p[1];
        return true;
    }

private:
    qx::KernelBlock block_;
    size_t size_ = 0, capacity_ = 0;
};

// Marks everything dark reachable from (x, y) as border.
bool fill(uint8_t *mask, int32_t w, int32_t h, int32_t x, int32_t y, SeedStack &stack) {
    // The size_t cast keeps the index from overflowing int32_t: row 50000 of a mask 50000 wide
    // starts at 2500000000.
    if (mask[static_cast<size_t>(y) * w + x] != kDark) return true;
    if (!stack.push(x, y)) return false;
    while (stack.pop(x, y)) {
        uint8_t *row = mask + static_cast<size_t>(y) * w;
        // The run may have been filled since this seed was pushed, as when the rows above and
        // below it both seeded it.
        if (row[x] != kDark) continue;
        int32_t left = x, right = x;
        while (left > 0 && row[left - 1] == kDark) --left;
        while (right + 1 < w && row[right + 1] == kDark) ++right;
        std::fill(row + left, row + right + 1, uint8_t{kBorder});
        // Only the rows directly above and below are searched, and only across [left, right], so
        // dark pixels that touch at a corner alone don't connect.
        for (const int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const uint8_t *next = mask + static_cast<size_t>(ny) * w;
            for (int32_t i = left; i <= right; ++i) {
                // One seed per dark run is enough, as the pop widens it both ways. With left 2 and
                // right 8, a neighbour row dark at 1 to 3 and 6 to 9 gets seeds at 2 and 6.
                if (next[i] == kDark && (i == left || next[i - 1] != kDark))
                    if (!stack.push(i, ny)) return false;
            }
        }
    }
    return true;
}

// The stored value nearest white, and a setter of one pixel.
uint32_t whiteValue(const BitmapDescriptor *bitmap) {
    const int32_t bits = bitmap->BitsPerPixel;
    if (bits == 16) return 0x7FFF;
    if (bits >= 24) return 0xFFFFFF;
    uint8_t entries[256 * 4] = {};
    const uint32_t count = Zo_ReadPaletteColors(bitmap->Palette, 0, bitmap->ColorCount, entries);
    uint32_t best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so entry 0 is taken first; the
    // strict test then keeps the lowest index on ties. The result is a palette index, 0 if no
    // entry was read.
    int32_t bestDistance = 1 << 30;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t d = 0;
        for (int c = 0; c < 3; ++c) d += (255 - entries[4 * i + c]) * (255 - entries[4 * i + c]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void setPixel(uint8_t *row, int32_t bits, int32_t x, uint32_t value) {
    if (bits >= 16) {
        const int32_t bytes = bits / 8;
        // Low byte first and three bytes at most, so the fourth byte of a 32-bit pixel keeps its
        // value.
        for (int32_t k = 0; k < std::min(bytes, 3); ++k) row[static_cast<size_t>(x) * bytes + k] = static_cast<uint8_t>(value >> (8 * k));
        return;
    }
    const int64_t first = static_cast<int64_t>(x) * bits;
    // The leftmost pixel sits in the high bits: for 4 bits and x = 3, first is 12, so value 15
    // sets the low half of byte 1.
    for (int32_t b = 0; b < bits; ++b) {
        const int64_t s = first + b;
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (s & 7));
        if ((value >> (bits - 1 - b)) & 1) row[s >> 3] |= bit;
        else row[s >> 3] &= static_cast<uint8_t>(~bit);
    }
}

}  // namespace

extern "C" QXCLEAN_API int Zo_RemovePageBorder(BitmapDescriptor *caller, int32_t level, int32_t limit,
                                               uint64_t *found) {
    if (!qx::isUsable(caller)) return RC_BAD_BITMAP;
    if (level < 1 || level > 255 || limit < 0 || limit > 1000) return RC_BAD_PARAMETER;
    qx::OperationScope scope;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (!qx::isUsable(bitmap)) return RC_BAD_BITMAP;
    const int32_t w = bitmap->Width, h = bitmap->Height;
    qx::LumaRows rows;
    int r = rows.prepare(bitmap);
    if (r != RC_SUCCESS) return r;
    qx::KernelBlock mask = qx::KernelBlock::array(static_cast<size_t>(w), static_cast<size_t>(h));
    qx::KernelBlock luma(static_cast<size_t>(w) + 8);
    // Allocated before the fill although only the painting uses it, so a shortage of memory shows
    // up while the bitmap is still unchanged.
    qx::KernelBlock row(static_cast<size_t>(bitmap->BytesPerLine));
    if (!mask || !luma || !row) return RC_NO_MEMORY;
    qx::ProgressStepper progress;
    r = progress.begin(0, 100, static_cast<uint64_t>(h));
    if (r != RC_SUCCESS) return r;
    uint8_t *m = mask.get();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *l = luma.get();
        // Stored row order serves here, since flipping the rows changes neither the edges nor what
        // connects.
        rows.read(bitmap, y, l);
        for (int32_t x = 0; x < w; ++x) m[static_cast<size_t>(y) * w + x] = l[x] < level ? kDark : kLight;
        r = progress.step();
        if (r != RC_SUCCESS) return r;
    }
    SeedStack stack;
    for (int32_t x = 0; x < w; ++x)
        if (!fill(m, w, h, x, 0, stack) || !fill(m, w, h, x, h - 1, stack)) return RC_NO_MEMORY;
    for (int32_t y = 0; y < h; ++y)
        if (!fill(m, w, h, 0, y, stack) || !fill(m, w, h, w - 1, y, stack)) return RC_NO_MEMORY;
    // Everything is known now; the bitmap changes only from here on, with
    // no report (and so no refusal or discard) left to interrupt it.
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const uint64_t border = static_cast<uint64_t>(std::count(m, m + pixels, uint8_t{kBorder}));
    // Written even when the limit stops the painting; RC_SUCCESS is returned in both cases.
    if (found != nullptr) *found = border;
    // limit is in thousandths of all pixels and inclusive: for 1000000 pixels and limit 300,
    // 300000 border pixels are painted and 300001 are left alone.
    if (border * 1000 > static_cast<uint64_t>(limit) * pixels) return RC_SUCCESS;
    const uint32_t white = whiteValue(bitmap);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *mr = m + static_cast<size_t>(y) * w;
        if (std::find(mr, mr + w, uint8_t{kBorder}) != mr + w) {
            // The whole row is read back first, so pixels outside the border are written as they
            // were.
            Zo_ReadBitmapRow(bitmap, row.get(), y, static_cast<uint32_t>(bitmap->BytesPerLine));
            for (int32_t x = 0; x < w; ++x)
                if (mr[x] == kBorder) setPixel(row.get(), bitmap->BitsPerPixel, x, white);
            Zo_WriteBitmapRow(bitmap, row.get(), y, static_cast<uint32_t>(bitmap->BytesPerLine));
        }
    }
    return RC_SUCCESS;
}
