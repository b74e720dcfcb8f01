// Held bitmaps and the per-thread operation scope: one lock and one 104-byte
// copy per hold, one thread-local pointer and a few compares per report.
#include "frame/held_bitmap.h"

namespace qx {
namespace {

// Top of a per-thread stack of scopes, linked through outer_.
thread_local OperationScope *innermost = nullptr;

}  // namespace

// Scopes must end in reverse order of their start, on the thread that opened them, or innermost
// would point at a dead scope.
OperationScope::OperationScope() : outer_(innermost) { innermost = this; }

OperationScope::~OperationScope() { innermost = outer_; }

void OperationScope::watch(const BitmapDescriptor *caller) {
    OperationScope *scope = innermost;
    if (scope == nullptr || caller == nullptr || scope->count_ == kMost) return;
    scope->watched_[scope->count_++] = Watched{caller, caller->KernelStorage};
}

void OperationScope::unwatch(const BitmapDescriptor *caller) {
    OperationScope *scope = innermost;
    if (scope == nullptr) return;
    // Searched from the newest record, so when one descriptor is held twice the earlier hold keeps
    // its own record.
    for (int i = scope->count_ - 1; i >= 0; --i) {
        if (scope->watched_[i].caller != caller) continue;
        for (int j = i + 1; j < scope->count_; ++j) scope->watched_[j - 1] = scope->watched_[j];
        --scope->count_;
        return;
    }
}

bool OperationScope::intact() {
    const OperationScope *scope = innermost;
    if (scope == nullptr) return true;
    for (int i = 0; i < scope->count_; ++i) {
        const Watched &w = scope->watched_[i];
        // The storage comparison catches a bitmap discarded and made again, whose allocated flag
        // is set once more. The caller's descriptor is read here, so it must outlive its record.
        if ((w.caller->Flags & ZO_FLAG_ALLOCATED) == 0 || w.caller->KernelStorage != w.storage)
            return false;
    }
    return true;
}

int afterReport(int32_t answer) {
    if (answer != 1) return answer;
    return OperationScope::intact() ? RC_SUCCESS : RC_BAD_BITMAP;
}

HeldBitmap::HeldBitmap(const BitmapDescriptor *bitmap)
    : caller_(bitmap), token_(Zo_LockBitmap(bitmap)) {
    if (token_ == 0) return;
    // Copied only once the lock is held; without a token view_ stays zeroed.
    view_ = *bitmap;
    OperationScope::watch(bitmap);
}

HeldBitmap::~HeldBitmap() {
    if (token_ == 0) return;
    OperationScope::unwatch(caller_);
    // Unlocks through the private copy, which still names the locked storage if the caller's
    // descriptor has changed.
    Zo_UnlockBitmap(&view_, token_);
}

}  // namespace qx
