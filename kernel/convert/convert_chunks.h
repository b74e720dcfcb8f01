// In-place conversion in chunks: each chunk of pixels is converted into a
// local buffer that cannot alias the row (so the loops vectorise) and copied
// back. O(width); one memcpy per chunk of kChunkPixels pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qx_isa.h"

namespace qxk {

// A multiple of 8, so every chunk of packed pixels starts on a byte.
constexpr int kChunkPixels = 256;

// Calls produce(first, count, out) for the chunks of [0, width), where out
// has room for count + 8 pixels of OutBytes bytes plus 4 bytes of slack, and
// stores count * OutBytes bytes of out at row + first * OutBytes. Expansions
// pass backward = true and go from the last chunk down: a chunk's output then
// covers only its own input and input already converted, never pixels still
// to be read; contractions go from the first chunk up for the same reason.
template <int OutBytes, class Produce>
QX_ALWAYS_INLINE void runChunks(uint8_t *row, int32_t width, bool backward, Produce produce) {
    alignas(32) uint8_t out[(kChunkPixels + 8) * OutBytes + 4];
    const int64_t chunks = (static_cast<int64_t>(width) + kChunkPixels - 1) / kChunkPixels;
    for (int64_t k = 0; k < chunks; ++k) {
        const int64_t first = (backward ? chunks - 1 - k : k) * kChunkPixels;
        const int count = static_cast<int>(std::min<int64_t>(kChunkPixels, width - first));
        produce(first, count, out);
        std::memcpy(row + first * OutBytes, out, static_cast<size_t>(count) * OutBytes);
    }
}

}  // namespace qxk
