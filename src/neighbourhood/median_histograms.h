// Exact k-th smallest of clamped N x N windows at a cost that does not grow
// with N: one 256-bin (fine) and one 16-bin (coarse) histogram per byte
// column over the window's rows, combined per pixel into a window histogram
// whose fine segments are brought up to date only when the search needs them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guards/kernel_block.h"

namespace qx {

class MedianHistograms {
public:
    // Column histograms for rows of `width` pixels of `bytesPerPixel` bytes,
    // window side `side` > 0. RC_SUCCESS or RC_NO_MEMORY.
    int allocate(int32_t width, int bytesPerPixel, int32_t side);

    // Counts every byte of a working row `weight` times more (or one less)
    // in its column's histograms.
    void addRow(const uint8_t *row, uint32_t weight);
    void removeRow(const uint8_t *row);

    // With the column histograms holding the window's rows, out[x·B + c] =
    // the k-th smallest, k = (N² + 1) / 2, of the window of pixel x (columns
    // x − h to x + N − 1 − h held inside the row), channel c.
    void filterRow(uint8_t *out);

private:
    template <class F>
    void visit(F &&f);
    enum class Width { Narrow, Middle, Wide };  // counter widths by side
    Width counters_ = Width::Narrow;
    int32_t width_ = 0;
    int b_ = 1;
    int32_t side_ = 1;
    KernelBlock fine_, coarse_, window_;
};

}  // namespace qx
