// Scope guards over the kernel module's memory: a KernelBlock owns one block
// from Zo_AllocMemory or Zo_AllocBlock and frees it when it goes out of scope.
// Sizes are multiplied with overflow checks, so an impossible size is a failed
// allocation, never a short block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "qxkrn.h"

namespace qx {

// a * b, or false when it does not fit in size_t.
inline bool mulSize(size_t a, size_t b, size_t &out) {
    return !__builtin_mul_overflow(a, b, &out);
}

class KernelBlock {
public:
    KernelBlock() noexcept = default;
    // Zo_AllocMemory(bytes, flags); empty on failure.
    explicit KernelBlock(size_t bytes, uint32_t flags = 0) noexcept
        : block_(Zo_AllocMemory(bytes, flags)) {}
    // count elements of elementSize bytes; empty on overflow or failure.
    static KernelBlock array(size_t count, size_t elementSize, uint32_t flags = 0) noexcept {
        size_t bytes = 0;
        if (!mulSize(count, elementSize, bytes)) return KernelBlock();
        return KernelBlock(bytes, flags);
    }
    // Zo_AllocBlock(bytes); empty on failure.
    static KernelBlock block(size_t bytes) noexcept {
        KernelBlock b;
        b.block_ = Zo_AllocBlock(bytes);
        return b;
    }
    // Takes ownership of a block obtained elsewhere (for example from
    // RowProcessorAllocRow).
    static KernelBlock adopt(void *block) noexcept {
        KernelBlock b;
        b.block_ = block;
        return b;
    }

    KernelBlock(const KernelBlock &) = delete;
    KernelBlock &operator=(const KernelBlock &) = delete;
    KernelBlock(KernelBlock &&other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    KernelBlock &operator=(KernelBlock &&other) noexcept {
        if (this != &other) {
            reset();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~KernelBlock() { reset(); }

    void reset() noexcept {
        if (block_) Zo_FreeMemory(block_);
        block_ = nullptr;
    }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    template <class T = uint8_t>
    T *get() const noexcept {
        return static_cast<T *>(block_);
    }

private:
    void *block_ = nullptr;
};

// Holds the kernel's lock on a bitmap for its scope.
class BitmapLock {
public:
    explicit BitmapLock(const BitmapDescriptor *bitmap) noexcept
        : bitmap_(bitmap), token_(Zo_LockBitmap(bitmap)) {}
    BitmapLock(const BitmapLock &) = delete;
    BitmapLock &operator=(const BitmapLock &) = delete;
    ~BitmapLock() { unlock(); }
    void unlock() noexcept {
        if (token_) Zo_UnlockBitmap(bitmap_, token_);
        token_ = 0;
    }
    uint32_t token() const noexcept { return token_; }

private:
    const BitmapDescriptor *bitmap_;
    uint32_t token_;
};

}  // namespace qx
