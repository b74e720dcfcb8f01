// Kernel memory blocks, live counts and injected allocation failures.
// Each call is O(1) plus the allocator; a 16-byte header before every block
// carries a tag so that a foreign or already freed pointer is ignored.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "objects.h"
#include "qxkrn_diag.h"

namespace qxk {
namespace {

constexpr uint64_t kLiveTag = 0x4b4c42514b524e31ull;  // marks a live block
constexpr uint64_t kDeadTag = 0x4445414442524e31ull;  // written on free
constexpr size_t kHeaderBytes = 16;                    // keeps 16-byte alignment
constexpr size_t kLargestBlock = size_t{1} << 40;

struct Header {
    uint64_t tag;
    uint64_t size;
};
static_assert(sizeof(Header) == kHeaderBytes);

std::atomic<int64_t> liveBlocks{0};

// Allocations this thread may still make; negative = no injected failures.
thread_local int64_t allocationsLeft = -1;

void *allocate(size_t size, bool zeroed) {
    if (!allocationAllowed()) return nullptr;
    if (size > kLargestBlock) return nullptr;
    const size_t total = size + kHeaderBytes;
    void *raw = zeroed ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr) return nullptr;
    auto *header = static_cast<Header *>(raw);
    header->tag = kLiveTag;
    header->size = size;
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return static_cast<uint8_t *>(raw) + kHeaderBytes;
}

}  // namespace

bool allocationAllowed() {
    if (allocationsLeft < 0) return true;
    if (allocationsLeft == 0) return false;
    --allocationsLeft;
    return true;
}

}  // namespace qxk

extern "C" {

QXKRN_API void *Zo_AllocMemory(size_t size, uint32_t flags) {
    return qxk::allocate(size, (flags & ZO_MEMORY_ZEROED) != 0);
}

QXKRN_API void *Zo_AllocBlock(size_t size) { return qxk::allocate(size, false); }

QXKRN_API void Zo_FreeMemory(void *block) {
    if (block == nullptr) return;
    auto *header = reinterpret_cast<qxk::Header *>(static_cast<uint8_t *>(block) -
                                                   qxk::kHeaderBytes);
    if (header->tag != qxk::kLiveTag) return;
    header->tag = qxk::kDeadTag;
    qxk::liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(header);
}

QXKRN_API int64_t Zo_GetLiveBlockCount(void) {
    return qxk::liveBlocks.load(std::memory_order_relaxed);
}

QXKRN_API int64_t Zo_GetLiveObjectCount(void) { return qxk::liveObjectCount(); }

QXKRN_API void Zo_FailAllocationsAfter(int64_t n) { qxk::allocationsLeft = n < 0 ? -1 : n; }

}  // extern "C"
