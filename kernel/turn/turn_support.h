// Scope guards and progress stepping for the rotation: a scratch block from
// Zo_AllocMemory (so it counts against injected failures), the bitmap lock,
// and the row stepping of the module (one division at begin, adds per row).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxkrn.h"

namespace qxk {

class TurnScratch {
public:
    TurnScratch(size_t bytes, uint32_t flags) : block_(Zo_AllocMemory(bytes, flags)) {}
    ~TurnScratch() { Zo_FreeMemory(block_); }
    TurnScratch(const TurnScratch &) = delete;
    TurnScratch &operator=(const TurnScratch &) = delete;
    explicit operator bool() const { return block_ != nullptr; }
    uint8_t *get() const { return static_cast<uint8_t *>(block_); }

private:
    void *block_;
};

class TurnLock {
public:
    explicit TurnLock(const BitmapDescriptor *bitmap)
        : bitmap_(bitmap), token_(Zo_LockBitmap(bitmap)) {}
    ~TurnLock() {
        if (token_ != 0) Zo_UnlockBitmap(bitmap_, token_);
    }
    TurnLock(const TurnLock &) = delete;
    TurnLock &operator=(const TurnLock &) = delete;
    explicit operator bool() const { return token_ != 0; }

private:
    const BitmapDescriptor *bitmap_;
    uint32_t token_;
};

// fromPercent is reported first, then every change, ending at toPercent after
// the last of `rows` steps.
class TurnProgress {
public:
    int begin(int32_t from, int32_t to, uint32_t rows) {
        callback_ = Zo_QueryProgressCallback();
        if (callback_ == nullptr) return RC_SUCCESS;
        percent_ = from;
        rows_ = rows;
        const uint32_t range = static_cast<uint32_t>(to - from);
        step_ = rows ? range / rows : 0;
        rest_ = rows ? range % rows : 0;
        return report(from);
    }
    int step() {
        if (callback_ == nullptr) return RC_SUCCESS;
        percent_ += static_cast<int32_t>(step_);
        carry_ += rest_;
        bool changed = step_ != 0;
        if (carry_ >= rows_) {
            percent_ += 1;
            carry_ -= rows_;
            changed = true;
        }
        return changed ? report(percent_) : RC_SUCCESS;
    }

private:
    int report(int32_t percent) const {
        const int32_t r = callback_(percent);
        return r == 1 ? RC_SUCCESS : r;
    }
    ProgressCallback callback_ = nullptr;
    int32_t percent_ = 0;
    uint32_t rows_ = 0, step_ = 0, rest_ = 0, carry_ = 0;
};

}  // namespace qxk
