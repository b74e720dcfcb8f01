// Scratch of the rotation kept by the calling thread from one turn to the
// next: a fresh block of the image's size costs a page fault per 4 KiB at
// its first touch and an unmap when freed, on 8-bit pages as much time as
// the turn itself. O(1) per block; holds at most kSpareBytes a thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxk {

// Most bytes a thread keeps between turns (two blocks at most).
constexpr size_t kSpareBytes = size_t{64} << 20;

// A block of at least `bytes` bytes, of unspecified content: one the thread
// kept, or a new one. Fails (null) as Zo_AllocMemory does, injected failures
// included; given back to the thread's spares when it goes.
class TurnSpare {
public:
    explicit TurnSpare(size_t bytes);
    ~TurnSpare();
    TurnSpare(const TurnSpare &) = delete;
    TurnSpare &operator=(const TurnSpare &) = delete;
    explicit operator bool() const { return block_ != nullptr; }
    uint8_t *get() const { return static_cast<uint8_t *>(block_); }

private:
    void *block_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace qxk
