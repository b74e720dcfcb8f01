// How much pixel storage the machine can still commit, from the system's own
// figures: O(1) reads of /proc and the cgroup's files, made only for large
// requests so that small bitmaps cost no system calls.
#pragma once

#include <cstdint>

namespace qxk {

// Storage smaller than this is never checked.
constexpr uint64_t kCommitCheckFrom = uint64_t{32} << 20;

// Whether `bytes` more of storage fit in what can be committed: available
// memory and free swap (and the cgroup's limit, when lower), less the storage
// of live bitmaps not yet in memory (`held` bytes of them, counted as touched
// only up to the process's resident size). True when the figures cannot be
// read.
bool storageFitsCommitLimit(uint64_t bytes, uint64_t held);

}  // namespace qxk
