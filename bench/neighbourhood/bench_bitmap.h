// The bitmap the neighbourhood benchmarks run on: made from a byte rule over
// its stored rows (random bytes unless given), which it keeps so that a
// filter that changes its input can start every run from the same pixels.
// O(bytes) to make and to restore; the hot loop is the row write.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "qxkrn.h"

namespace qxbench {

class BenchBitmap {
public:
    // byteAt(y, i, rng): byte i of stored row y. 1-bit bitmaps get the gray
    // palette of two entries.
    template <class ByteAt>
    BenchBitmap(int32_t width, int32_t height, int32_t bits, uint32_t seed, ByteAt byteAt) {
        const ZoHandle palette = bits == 1 ? Zo_MakeGrayPalette(1) : 0;
        Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, width, height, bits, ZO_ORDER_BGR, palette, 0);
        if (palette != 0) Zo_DeletePalette(palette);
        const size_t line = static_cast<size_t>(d.BytesPerLine);
        rows_.resize(line * static_cast<size_t>(height));
        std::mt19937 rng(seed);
        for (size_t y = 0; y < static_cast<size_t>(height); ++y)
            for (size_t i = 0; i < line; ++i) rows_[y * line + i] = byteAt(y, i, rng);
        restore();
    }
    BenchBitmap(int32_t width, int32_t height, int32_t bits, uint32_t seed)
        : BenchBitmap(width, height, bits, seed,
                      [](size_t, size_t, std::mt19937 &rng) { return static_cast<uint8_t>(rng()); }) {}
    ~BenchBitmap() { Zo_DiscardBitmap(&d); }
    BenchBitmap(const BenchBitmap &) = delete;
    BenchBitmap &operator=(const BenchBitmap &) = delete;

    // Writes the starting rows back.
    void restore() {
        const size_t line = static_cast<size_t>(d.BytesPerLine);
        for (int32_t y = 0; y < d.Height; ++y)
            Zo_WriteBitmapRow(&d, rows_.data() + static_cast<size_t>(y) * line, y, static_cast<uint32_t>(line));
    }
    int64_t bytes() const { return static_cast<int64_t>(rows_.size()); }
    // The starting rows, stored row after stored row.
    const uint8_t *startingRows() const { return rows_.data(); }

    BitmapDescriptor d{};

private:
    std::vector<uint8_t> rows_;
};

// The label of a benchmark argument that is a depth (0 gray, else 24-bit).
inline const char *depthLabel(int64_t bits) { return bits == 0 ? "gray8" : "24-bit"; }

}  // namespace qxbench
