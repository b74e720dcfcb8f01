// 5 x 5 median of whole rows (two output rows at a time) by sorted columns:
// each window column of five sorted once and shared by the five windows that
// use it, then a fixed 108-operation min/max network on the five sorted
// columns. Hot loop: byte min/max on 16 or 32 bytes, no branch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// rows: six consecutive working rows (top to bottom, edge rows repeated),
// each pointing at pixel 0 with 2·B bytes before and after holding copies of
// the first and last pixel. top[i] = 13th smallest of byte i's window in rows
// 0 .. 4, bottom[i] the same in rows 1 .. 5, for i < bytes.
void median25Rows2(const uint8_t *const *rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                   int bytesPerPixel);

// The network alone: columns[5·c + r] is the r-th smallest of column c of one
// window (each column sorted ascending); the result is the 13th smallest of
// all 25.
uint8_t medianOfSortedColumns5(const uint8_t *columns);

}  // namespace qx
