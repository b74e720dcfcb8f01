// Plain forms of the table kernels of point/table_kernels.h, the reference
// their fast forms are tested against: one lookup per byte. O(bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// bytes[i] = table[bytes[i]] for i < count.
void mapBytesReference(uint8_t *bytes, size_t count, const uint8_t *table);

// pixels[3 * i + offset] = table[that byte] for i < count (offset 0, 1 or 2).
void mapChannelReference(uint8_t *pixels, size_t count, size_t offset, const uint8_t *table);

}  // namespace qx
