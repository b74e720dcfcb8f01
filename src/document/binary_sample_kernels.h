// Row kernels of the binary filter on working samples (one byte per channel):
// pairwise and many-row maximum or minimum, and the combination of a row,
// offset by s and held within 0..255, into the output row. O(bytes) each; the
// hot loop is one saturating add or subtract and one max or min per byte
// (16 per SSE2 vector, 32 per AVX2 vector).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// All kernels work on n bytes; `maximum` picks max (true) or min (false);
// s lies within -255..255.
struct SampleKernels {
    // dst[i] = max/min(a[i], b[i]); dst may be a (b may then lie ahead of it).
    void (*pair)(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n, bool maximum);
    // out[i] = max/min(out[i], clamp(src[i] + s, 0, 255)).
    void (*combine)(uint8_t *out, const uint8_t *src, size_t n, int32_t s, bool maximum);
    // out[i] = max/min(out[i], clamp(max/min(a[i], b[i]) + s, 0, 255)).
    void (*combinePair)(uint8_t *out, const uint8_t *a, const uint8_t *b, size_t n, int32_t s,
                        bool maximum);
    // dst[i] = max/min over k < count of row k at byte `offset` + i, where
    // row k is rows[index[k] - base] (count >= 1): every row loaded once per
    // vector, dst stored once.
    void (*reduce)(uint8_t *dst, const uint8_t *const *rows, const int32_t *index, int32_t base,
                   uint32_t count, ptrdiff_t offset, size_t n, bool maximum);
};

// The SSE2 or the AVX2 form, as the instruction set in use allows.
const SampleKernels &sampleKernels();

}  // namespace qx
