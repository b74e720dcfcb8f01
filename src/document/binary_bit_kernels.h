// Word kernels of the binary filter on 1-bit rows: 64 pixels per word, the
// first pixel in the most significant bit. A row operand is a word pointer
// and a shift r (0..63): the 64 pixels of word i start r pixels into word i,
// so an operand can start at any pixel. Each kernel is O(words) with one or
// two funnel shifts and one OR (any test) or AND (all test) per word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

struct BitKernels {
    // dst[i] = A[i] op B[i]
    void (*pair)(uint64_t *dst, const uint64_t *a, unsigned ra, const uint64_t *b, unsigned rb,
                 size_t n, bool any);
    // dst[i] = dst[i] op A[i]
    void (*accumulate)(uint64_t *dst, const uint64_t *a, unsigned ra, size_t n, bool any);
    // dst[i] = dst[i] op (A[i] op B[i])
    void (*accumulatePair)(uint64_t *dst, const uint64_t *a, unsigned ra, const uint64_t *b,
                           unsigned rb, size_t n, bool any);
};
// Operands with a shift above 0 read one word past n. dst never overlaps an
// operand.

// The baseline x86-64 form (vectorised by the compiler for SSE2) or the same
// compiled for AVX2, as the instruction set in use allows.
const BitKernels &bitKernels();

// Packed MSB-first bytes <-> words. loadBitRow fills words[0 .. ceil(width /
// 64)) from the row and sets every bit past `width` of the last word, the
// `rightWords` words after it and the `leftWords` words before words[0] to
// the value of the last and first pixel, so reads past either edge see the
// edge pixel.
void loadBitRow(const uint8_t *bytes, int32_t width, uint64_t *words, size_t leftWords,
                size_t rightWords);
// bytes[0 .. byteCount) = the first `width` pixels of words, the rest 0.
void storeBitRow(const uint64_t *words, int32_t width, uint8_t *bytes, size_t byteCount);

}  // namespace qx
