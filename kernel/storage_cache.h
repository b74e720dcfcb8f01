// Mappings of discarded large bitmaps, kept for the next bitmap of the same
// mapped length: its pages are already in memory, so it starts without page
// faults or the system's page clearing. O(kept mappings) per call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxk {

// A kept mapping of exactly `length` bytes (its old contents), or null.
uint8_t *takeKeptMapping(size_t length);
// Keeps the mapping for reuse, making room by unmapping the oldest kept ones;
// false when it is not kept (too large), and the caller unmaps it.
bool keepMapping(uint8_t *pixels, size_t length);

}  // namespace qxk
