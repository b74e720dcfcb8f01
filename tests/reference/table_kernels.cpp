// Plain table kernels: one lookup per byte, nothing shared with the fast
// forms. O(bytes).
#include "reference/table_kernels.h"

namespace qx {

void mapBytesReference(uint8_t *bytes, size_t count, const uint8_t *table) {
    for (size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void mapChannelReference(uint8_t *pixels, size_t count, size_t offset, const uint8_t *table) {
    for (size_t i = 0; i < count; ++i) pixels[3 * i + offset] = table[pixels[3 * i + offset]];
}

}  // namespace qx
