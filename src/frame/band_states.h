// Per-band working state of an operation run in row bands: `count` objects
// made on the calling thread before the bands start (so that every
// allocation is the caller's) and destroyed with the holder. O(count).
#pragma once

#include <cstdint>
#include <new>

#include "guards/kernel_block.h"

namespace qx {

template <class T>
class BandStates {
public:
    explicit BandStates(int32_t count)
        : block_(KernelBlock::array(static_cast<size_t>(count > 0 ? count : 0), sizeof(T))) {
        if (!block_) return;
        for (; made_ < count; ++made_) new (block_.get<T>() + made_) T();
    }
    ~BandStates() {
        for (int32_t i = made_; i > 0; --i) block_.get<T>()[i - 1].~T();
    }
    BandStates(const BandStates &) = delete;
    BandStates &operator=(const BandStates &) = delete;

    explicit operator bool() const { return static_cast<bool>(block_); }
    T &operator[](int32_t band) const { return block_.get<T>()[band]; }

private:
    KernelBlock block_;
    int32_t made_ = 0;
};

}  // namespace qx
