// The thread's spare scratch blocks for the rotation: two slots, the smallest
// fitting one taken, the larger kept when a third would exceed the bound.
// O(1) per take and give-back; the blocks are freed when the thread ends
// (under AddressSanitizer none is kept).
#include "turn_spare.h"

#include <cstdlib>

#include "../objects.h"

namespace qxk {
namespace {

struct Spares {
    void *block[2] = {nullptr, nullptr};
    size_t bytes[2] = {0, 0};
    ~Spares() {
        for (void *b : block) std::free(b);
    }

    void *take(size_t want, size_t &got) {
        int best = -1;
        for (int i = 0; i < 2; ++i)
            if (block[i] != nullptr && bytes[i] >= want && (best < 0 || bytes[i] < bytes[best])) best = i;
        if (best < 0) return nullptr;
        void *b = block[best];
        got = bytes[best];
        block[best] = nullptr;
        bytes[best] = 0;
        return b;
    }

    // Keeps b when it fits the bound beside what is kept (dropping the
    // smaller kept block for a larger one); frees what it does not keep.
    void give(void *b, size_t n) {
        if (n > kSpareBytes) return std::free(b);
        for (int i = 0; i < 2; ++i) {
            if (block[i] == nullptr && n + bytes[1 - i] <= kSpareBytes) {
                block[i] = b;
                bytes[i] = n;
                return;
            }
        }
        const int smaller = bytes[0] <= bytes[1] ? 0 : 1;
        if (bytes[smaller] < n && n + bytes[1 - smaller] <= kSpareBytes) {
            std::free(block[smaller]);
            block[smaller] = b;
            bytes[smaller] = n;
            return;
        }
        std::free(b);
    }
};

thread_local Spares spares;

// Under AddressSanitizer every turn has blocks of its own exact size, so that
// a read or write past them is caught as it would be without keeping.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpares = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepSpares = false;
#else
constexpr bool kKeepSpares = true;
#endif
#else
constexpr bool kKeepSpares = true;
#endif

constexpr size_t kLargestSpare = size_t{1} << 40;  // as the kernel's blocks

}  // namespace

TurnSpare::TurnSpare(size_t bytes) {
    if (!allocationAllowed() || bytes == 0 || bytes > kLargestSpare) return;
    if (kKeepSpares) {
        block_ = spares.take(bytes, bytes_);
        if (block_ != nullptr) return;
    }
    block_ = std::malloc(bytes);
    bytes_ = block_ != nullptr ? bytes : 0;
}

TurnSpare::~TurnSpare() {
    if (block_ == nullptr) return;
    if (kKeepSpares) spares.give(block_, bytes_);
    else std::free(block_);
}

}  // namespace qxk
