// Per-row table application: every byte of a run through a 256-entry table,
// or one byte of each 3-byte pixel. O(bytes); the hot loop is one table
// lookup per byte (8 per word in the fast form, 32 per vector with AVX2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// bytes[i] = table[bytes[i]] for i < count, as fast as the machine allows.
void mapBytes(uint8_t *bytes, size_t count, const uint8_t *table);
// The fast form without AVX2: eight lookups per 64-bit word.
void mapBytesWords(uint8_t *bytes, size_t count, const uint8_t *table);
// The arithmetic path of mapBytes alone (identity, invert, saturated shift,
// band tables), with the AVX2 kernel where the instruction set in use has it,
// else the SSE2 one; false, bytes untouched, when the table is no such map.
bool mapBytesArithmeticForTest(uint8_t *bytes, size_t count, const uint8_t *table);

// pixels[3 * i + offset] = table[that byte] for i < count (offset 0, 1 or 2).
void mapChannel(uint8_t *pixels, size_t count, size_t offset, const uint8_t *table);

// One working row: the table on every span (value pairs relative to the
// row's first pixel), all bytes of each pixel for channel 0, else the byte of
// the selected channel (1 red = byte 2, 2 green = byte 1, 3 blue = byte 0).
void mapRowSpans(uint8_t *row, const int32_t *spans, uint32_t count, int bytesPerPixel,
                 uint32_t channel, const uint8_t *table);

}  // namespace qx
