// Fifth smallest of the nine samples of a 3 x 3 window, for every byte of a
// working row at once (or of two rows sharing the sort of their common rows),
// columns sorted, then a fixed min/max combination.
// Cost O(row bytes), branch-free; the hot loop is plain byte min/max.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Rows are working rows of `bytes` bytes (width x B) with B pad bytes before
// and after (copies of the first and last pixel); the window of byte i spans
// bytes i - B, i, i + B of the previous, current and next rows.
struct Rows3 {
    const uint8_t *previous;
    const uint8_t *current;
    const uint8_t *next;
};

// out[i] = fifth smallest of the window of byte i, for i < bytes.
void median9Row(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);
// The same, by sorting each window's nine bytes (the reference form).
void median9RowPlain(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);

// Two output rows at once: rows above, first, second, below are four
// consecutive working rows (edge rows repeated), padded as above; top[i] is
// the median of (above, first, second) and bottom[i] of (first, second, below).
struct Rows4 {
    const uint8_t *above;
    const uint8_t *first;
    const uint8_t *second;
    const uint8_t *below;
};
void median9Rows2(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                  int bytesPerPixel);
// The same by median9RowPlain on each row (the reference form).
void median9Rows2Plain(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                       int bytesPerPixel);

// out[i] = m when |current[i] - m| > 128, else current[i], m the window's
// fifth smallest.
void despeckleRow(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);
void despeckleRowPlain(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);
// Two despeckled rows at once: the pair's medians, then each sample kept
// unless it differs from its median by more than 128 (top from rows.first,
// bottom from rows.second).
void despeckleRows2(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                    int bytesPerPixel);

}  // namespace qx
