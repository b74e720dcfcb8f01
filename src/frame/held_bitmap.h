// What an operation holds of the bitmaps it works on: the kernel's lock and a
// private copy of each descriptor taken under it, so that nothing the caller
// does to its descriptor meanwhile (from the progress callback or another
// thread) changes the region or storage the operation sized itself for; and
// the per-thread scope that lets every progress report notice a bitmap
// discarded or remade under the running operation. O(1) per hold and report.
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

// The innermost operation running on the calling thread. Exported operations
// open one first; holds and row processors register their bitmaps with it.
// Progress reports check only the innermost one, so an operation run from a
// callback answers for its own bitmaps alone.
class OperationScope {
public:
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope &) = delete;
    OperationScope &operator=(const OperationScope &) = delete;

    // Records the caller's descriptor and the storage it names now, in the
    // innermost scope (none: nothing is recorded); unwatch forgets the last
    // record of it again, before the descriptor may go out of scope.
    static void watch(const BitmapDescriptor *caller);
    static void unwatch(const BitmapDescriptor *caller);
    // False once a recorded descriptor no longer names its storage (the
    // bitmap was discarded or remade since): the operation must stop.
    static bool intact();

private:
    static constexpr int kMost = 8;
    struct Watched {
        const BitmapDescriptor *caller;
        ZoHandle storage;
    };
    Watched watched_[kMost] = {};
    int count_ = 0;
    OperationScope *outer_;
};

// A callback's answer as an operation's status: its refusal as is, else
// RC_BAD_BITMAP when the callback discarded or remade a bitmap of the running
// operation, else RC_SUCCESS.
int afterReport(int32_t answer);

// Locks a bitmap for its scope and keeps a private copy of its descriptor,
// taken under the lock; the operation reaches the kernel through the copy.
// For an unusable bitmap the copy is unallocated (every kernel call refuses
// it).
class HeldBitmap {
public:
    explicit HeldBitmap(const BitmapDescriptor *bitmap);
    ~HeldBitmap();
    HeldBitmap(const HeldBitmap &) = delete;
    HeldBitmap &operator=(const HeldBitmap &) = delete;
    BitmapDescriptor *get() { return &view_; }

private:
    const BitmapDescriptor *caller_;
    BitmapDescriptor view_{};
    uint32_t token_ = 0;
};

}  // namespace qx
