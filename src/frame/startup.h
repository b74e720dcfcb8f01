// Module start-up and per-thread state: DllMain keeps one thread-local slot
// whose value is the thread's 4-byte noise seed block, zero-filled at first.
#pragma once

#include <cstdint>

namespace qx {

// The calling thread's seed, created zero-filled on first use (a thread that
// started before the module was loaded, or whose block could not be had at
// start); null only when no block can be obtained.
uint32_t *threadSeed();

// Called by the slot's end-of-thread hook with the thread's block.
void onThreadEnd(void *block);

}  // namespace qx
