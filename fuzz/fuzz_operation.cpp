// libFuzzer target: an operation record (operation_input.h) becomes a bitmap,
// a region, forged fields, an operation and its arguments; the run must end
// with every block, object and lock released. O(pixels) per input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "operation_call.h"
#include "operation_input.h"
#include "qximg.h"
#include "region_guard.h"
#include "qxkrn_diag.h"
#include "qxkrn_threads.h"

namespace {

using namespace qxfuzz;

[[noreturn]] void fail(const char *what, int op, int rc) {
    std::fprintf(stderr, "fuzz_operation: %s (operation %d, status %d)\n", what, op, rc);
    std::abort();
}

// The callback of a run: checks that percentages lie in 0..100 and rise,
// refuses at the asked call, or performs the asked action at its call (the
// reports of an operation the action runs are let through unchecked).
struct ProgressState {
    int op = 0;
    int calls = 0;
    int refuseAt = 0;
    int32_t refuseValue = 1;
    int32_t last = -1;
    bool refused = false;
    const CallbackAction *action = nullptr;
    BitmapDescriptor *target = nullptr;  // the descriptor the operation was given
    bool acting = false;
    bool acted = false;
};
ProgressState progress;

int32_t onProgress(int32_t percent) {
    if (progress.acting) return 1;
    if (percent < 0 || percent > 100) fail("progress outside 0..100", progress.op, percent);
    if (percent <= progress.last) fail("progress did not rise", progress.op, percent);
    progress.last = percent;
    ++progress.calls;
    if (progress.action != nullptr && progress.calls == progress.action->at &&
        progress.target != nullptr) {
        progress.acting = true;
        performAction(*progress.action, progress.target);
        progress.acting = false;
        progress.acted = true;
    }
    if (progress.calls == progress.refuseAt && progress.refuseValue != 1) {
        progress.refused = true;
        return progress.refuseValue;
    }
    return 1;
}

// Registers the run's callback (or none) and restores the earlier one.
class ProgressScope {
public:
    ProgressScope(const RunSettings &s, int op, BitmapDescriptor *target) {
        progress = ProgressState{};
        progress.op = op;
        progress.refuseAt = s.progress == 2 ? s.refuseAt : 0;
        progress.refuseValue = s.refuseValue;
        if (s.progress == 3) {
            progress.action = &s.action;
            progress.target = target;
        }
        previous_ = Zo_SetProgressCallback(s.progress ? onProgress : nullptr);
    }
    ~ProgressScope() { Zo_SetProgressCallback(previous_); }

private:
    ProgressCallback previous_;
};

struct FailAllocations {
    explicit FailAllocations(int64_t n) { Zo_FailAllocationsAfter(n); }
    ~FailAllocations() { Zo_FailAllocationsAfter(-1); }
};

// Stored rows and palette entries, to tell whether a bitmap changed.
std::vector<uint8_t> contents(const BitmapDescriptor &d) {
    const size_t rowBytes = static_cast<size_t>(d.BytesPerLine);
    std::vector<uint8_t> bytes(rowBytes * static_cast<size_t>(d.Height) + 1024, 0);
    for (int32_t y = 0; y < d.Height; ++y)
        Zo_ReadBitmapRow(&d, bytes.data() + rowBytes * static_cast<size_t>(y), y,
                         static_cast<uint32_t>(rowBytes));
    Zo_ReadBitmapColors(&d, 0, 256, bytes.data() + rowBytes * static_cast<size_t>(d.Height));
    return bytes;
}

// The binary filter answers a 1-bit bitmap that is not gray with its gray
// kind, 0, and changes nothing.
constexpr int kOpBinaryFilter = 23;
constexpr int kNotGray = 0;
// Deskew rotates the whole bitmap whatever its region.
constexpr int kOpDeskew = 22;

// An element whose result is constant fills every whole row of a 1-bit
// bitmap with 0x00 or 0xFF, whatever the region.
bool filledWhole(const BitmapDescriptor &d) {
    const std::vector<uint8_t> bytes = contents(d);
    const size_t rows = static_cast<size_t>(d.BytesPerLine) * static_cast<size_t>(d.Height);
    for (size_t i = 0; i < rows; ++i)
        if (bytes[i] != bytes[0] || (bytes[0] != 0x00 && bytes[0] != 0xFF)) return false;
    return true;
}

bool knownStatus(int op, int rc) {
    return rc == RC_SUCCESS || rc == RC_NO_MEMORY || rc == RC_BAD_BITMAP || rc == RC_BAD_PARAMETER ||
           (op == kOpBinaryFilter && rc == kNotGray);
}

// Planes and merged bitmaps exist after success or a refusal, never after a
// failure.
void checkOutputs(const Call &call, int rc, bool completed) {
    if (call.op == op::separate) {
        for (const OwnedBitmap &p : call.planes) {
            if (!completed && p.allocated()) fail("plane left after a failure", call.op, rc);
        }
        if (rc == RC_SUCCESS && !call.planes[2].allocated()) fail("plane missing", call.op, rc);
    }
    if (call.op == op::merge) {
        if (!completed && call.merged.allocated()) fail("result left after a failure", call.op, rc);
        if (rc == RC_SUCCESS && !call.merged.allocated()) fail("result missing", call.op, rc);
    }
}

// QXFUZZ_TRACE=1 prints one line per input: what ran and its status.
bool trace() {
    static const bool on = std::getenv("QXFUZZ_TRACE") != nullptr;
    return on;
}

// What a run leaves to be checked.
struct Run {
    int op = 0;
    int rc = 0;
    const BitmapDescriptor *bitmap = nullptr;  // the real record
    const BitmapDescriptor *passed = nullptr;  // as handed to the operation
    const BitmapDescriptor *after = nullptr;   // the same record afterwards
    const Call *call = nullptr;
    const HandleShelf *shelf = nullptr;
    const std::vector<uint8_t> *before = nullptr;  // contents before the call
};

void checkRun(const Run &r) {
    const int op = r.op, rc = r.rc;
    const CallbackAction *acted = progress.acted ? progress.action : nullptr;
    // A bitmap discarded under the running operation stops it.
    if (acted && acted->endsBitmap() && usesGivenBitmap(*r.call) && rc != RC_BAD_BITMAP)
        fail("operation went on after its bitmap was discarded", op, rc);
    if (!(acted && acted->changesDescriptor()) &&
        std::memcmp(r.after, r.passed, sizeof *r.after) != 0) {
        fail("descriptor changed", op, rc);
    }
    if (progress.refused ? rc != progress.refuseValue : !knownStatus(op, rc))
        fail(progress.refused ? "refusal not returned" : "unexpected status", op, rc);
    std::vector<const BitmapDescriptor *> held = heldBitmaps(*r.call);
    held.push_back(r.bitmap);
    held.push_back(r.shelf->donor());
    held.push_back(r.shelf->twin());
    for (const BitmapDescriptor *d : held) {
        if ((d->Flags & ZO_FLAG_ALLOCATED) && Zo_GetBitmapLockCount(d) != 0) fail("lock held", op, rc);
    }
    // Stopped by a discard, the operation leaves what it made, as after a refusal.
    const bool stopped = acted && acted->endsBitmap() && usesGivenBitmap(*r.call);
    checkOutputs(*r.call, rc, rc == RC_SUCCESS || progress.refused || stopped);
    if (acted) return;  // the action itself may change the bitmap
    // A refusal may return any value, status codes included.
    const bool failed = !progress.refused && (rc == RC_BAD_BITMAP || rc == RC_BAD_PARAMETER ||
                                              (op == kOpBinaryFilter && rc == kNotGray));
    const bool untouched = failed || (progress.refused && progress.calls == 1);
    if (untouched && contents(*r.bitmap) != *r.before) fail("bitmap changed by a failed call", op, rc);
}

void runRecord(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const int op = in.u8() % kOperationCount;
    const RunSettings settings = decodeSettings(in);
    OwnedBitmap bitmap;
    if (!decodeBitmap(in, bitmap)) return;
    decodeRegion(in, bitmap.d);
    HandleShelf shelf;
    shelf.shapeLike(bitmap.d);
    BitmapDescriptor work = bitmap.d;
    const Forged forged = decodeForgeries(in, work, shelf);
    Call call;
    decodeCall(in, op, call);

    const std::vector<uint8_t> before = contents(bitmap.d);
    const BitmapDescriptor passed = work;
    const bool forgedAny = std::memcmp(&passed, &bitmap.d, sizeof passed) != 0 || forged.nullBitmap;
    std::optional<RegionGuard> outside;
    if (bitmap.d.Region != 0 && !forgedAny && op != kOpDeskew) outside.emplace(bitmap.d);
    int rc;
    {
        const ProgressScope scope(settings, op, forged.nullBitmap ? nullptr : &work);
        const FailAllocations failing(settings.failAfter);
        rc = invoke(call, forged.nullBitmap ? nullptr : &work);
    }
    if (trace()) {
        std::fprintf(stderr,
                     "op %d on %dx%d bits %d region %d forged %d progress %d action %d at %d%s "
                     "fail-after %lld: %d\n",
                     op, bitmap.d.Width, bitmap.d.Height, bitmap.d.BitsPerPixel, bitmap.d.Region != 0,
                     forgedAny, settings.progress,
                     settings.progress == 3 ? static_cast<int>(settings.action.kind) : -1,
                     settings.action.at, progress.acted ? " (acted)" : "",
                     static_cast<long long>(settings.failAfter), rc);
    }
    checkRun({op, rc, &bitmap.d, &passed, &work, &call, &shelf, &before});
    // Region changes from the callback do not reach the running operation:
    // it writes only inside the region it began with.
    const bool changedByAction = progress.acted && progress.action->changesPixels();
    const bool constantBits = op == kOpBinaryFilter && bitmap.d.BitsPerPixel == 1 && filledWhole(bitmap.d);
    if (outside && !constantBits && !changedByAction && !outside->outsideUnchanged(bitmap.d))
        fail("changed outside the region", op, rc);
    // A bitmap the action made in the operation's descriptor is the run's.
    if ((work.Flags & ZO_FLAG_ALLOCATED) && work.KernelStorage != passed.KernelStorage)
        Zo_DiscardBitmap(&work);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int64_t blocks = Zo_GetLiveBlockCount();
    const int64_t objects = Zo_GetLiveObjectCount();
    // One, two or three threads by the input's length, so that every record
    // keeps its meaning; bands of two rows even on small bitmaps.
    Zo_SetBandFloor(0, 2);
    Zo_SetThreadCount(static_cast<int32_t>(1 + size % 3));
    runRecord(data, size);
    const int op = size ? data[0] % kOperationCount : 0;
    if (Zo_GetLiveBlockCount() != blocks) fail("kernel blocks leaked", op, 0);
    if (Zo_GetLiveObjectCount() != objects) fail("kernel objects leaked", op, 0);
    return 0;
}
