// Fifth smallest of the nine samples of a 3 x 3 window, for every byte of a
// working row at once: columns sorted once, then a fixed min/max combination.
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

// out[i] = m when |current[i] - m| > 128, else current[i], m the window's
// fifth smallest.
void despeckleRow(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);
void despeckleRowPlain(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel);

}  // namespace qx
