// Row kernels of the box form of the binary filter (one rectangle of element
// positions with one offset): the maximum or minimum across w columns by
// window doubling, the pairwise maximum or minimum, and the output step that
// offsets and holds. O(bytes) per pass, about log2 w passes across; each pass
// is one load pair, one max or min and one store per 16 or 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

struct BoxKernels {
    // dst[i] = max/min over k < w of src[i + k * b] for i < n (w >= 1);
    // scratch holds 2 (n + (w - 2) * b) bytes.
    void (*across)(uint8_t *dst, const uint8_t *src, size_t n, int32_t w, int32_t b,
                   uint8_t *scratch);
    // dst[i] = max/min(dst[i], c[i]).
    void (*onto)(uint8_t *dst, const uint8_t *c, size_t n);
    // out[i] = clamp(max/min(a[i], c[i]) + s, 0, 255), s within -255..255.
    void (*emit)(uint8_t *out, const uint8_t *a, const uint8_t *c, size_t n, int32_t s);
};

// The maximum or minimum kernels for the instruction set in use.
const BoxKernels &boxKernels(bool maximum);

}  // namespace qx
