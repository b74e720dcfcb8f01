// Kept mappings of discarded large bitmaps: at most kMaxKept of them and
// kMaxKeptBytes in all, newest first out, all unmapped when the library is
// unloaded. Each call scans the few slots under one mutex.
#include "storage_cache.h"

#include <sys/mman.h>

#include <mutex>

namespace qxk {
namespace {

constexpr int kMaxKept = 8;
constexpr size_t kMaxKeptBytes = size_t{256} << 20;

struct Kept {
    uint8_t *pixels;
    size_t length;
    uint64_t age;  // order of keeping; the smallest is the oldest
};

// Constant-initialised and trivially destroyed, so that bitmaps discarded
// by other libraries' destructors still find it usable.
struct KeptMappings {
    std::mutex mutex;
    Kept slots[kMaxKept];
    size_t bytes;
    uint64_t next;
    bool closed;
};

KeptMappings kept{};

}  // namespace

uint8_t *takeKeptMapping(size_t length) {
    std::lock_guard guard(kept.mutex);
    Kept *best = nullptr;
    for (Kept &k : kept.slots) {
        if (k.pixels != nullptr && k.length == length && (best == nullptr || k.age > best->age)) {
            best = &k;
        }
    }
    if (best == nullptr) return nullptr;
    uint8_t *pixels = best->pixels;
    kept.bytes -= best->length;
    *best = Kept{};
    return pixels;
}

bool keepMapping(uint8_t *pixels, size_t length) {
    if (length > kMaxKeptBytes) return false;
    std::lock_guard guard(kept.mutex);
    if (kept.closed) return false;
    for (;;) {
        Kept *free = nullptr, *oldest = nullptr;
        for (Kept &k : kept.slots) {
            if (k.pixels == nullptr) {
                free = &k;
            } else if (oldest == nullptr || k.age < oldest->age) {
                oldest = &k;
            }
        }
        if (free != nullptr && kept.bytes + length <= kMaxKeptBytes) {
            *free = Kept{pixels, length, ++kept.next};
            kept.bytes += length;
            return true;
        }
        munmap(oldest->pixels, oldest->length);
        kept.bytes -= oldest->length;
        *oldest = Kept{};
    }
}

// At unload nothing is kept any more: every kept mapping goes back.
__attribute__((destructor)) void releaseKeptMappings() {
    std::lock_guard guard(kept.mutex);
    kept.closed = true;
    for (Kept &k : kept.slots) {
        if (k.pixels != nullptr) munmap(k.pixels, k.length);
        k = Kept{};
    }
    kept.bytes = 0;
}

}  // namespace qxk
