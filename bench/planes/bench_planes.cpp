// Colour separation and merge of a square 24-bit bitmap (1024 or 4096 on a
// side) for each plane kind, on 1, 2, 4 and 8 threads at 4096, beside memcpy
// of the same bytes. Reports bytes of source (or result) pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qximg.h"
#include "qxkrn.h"
#include "qxkrn_threads.h"

namespace {

constexpr int32_t kSide = 4096;
// 4096 * 4096 * 3 = 50331648 bytes, the same as sourceBytes for side 4096, so the memcpy figure
// pairs with the large bitmaps and not with the 1024 ones.
constexpr int64_t kBytes = int64_t{kSide} * kSide * 3;

// Arguments: kind, side, threads.
int64_t sourceBytes(const benchmark::State &state) { return state.range(1) * state.range(1) * 3; }

// The benchmark's thread count for the calling thread, 1 again afterwards.
struct Threads {
    // Tied to scope so that the early returns after SkipWithError also put the count back to 1 for
    // the next benchmark.
    explicit Threads(const benchmark::State &state) {
        Zo_SetThreadCount(static_cast<int32_t>(state.range(2)));
    }
    ~Threads() { Zo_SetThreadCount(1); }
};

// Owns its bitmap. When creation fails the constructor returns with nothing written, and the
// destructor goes by the allocated flag, so only a bitmap that exists is discarded.
struct Source {
    BitmapDescriptor d{};
    explicit Source(int32_t side) {
        if (Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, side, side, 24, ZO_ORDER_BGR, 0, 0) !=
            RC_SUCCESS)
            return;
        std::mt19937 rng(5);
        // Sized by BytesPerLine rather than 3 * side, so the buffer spans the whole stored line,
        // including any padding.
        std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
        for (int32_t y = 0; y < side; ++y) {
            for (auto &b : row) b = static_cast<uint8_t>(rng());
            Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
    ~Source() {
        if (d.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&d);
    }
};

struct Planes {
    BitmapDescriptor d[4]{};
    // These point into this object's own d, so a Planes must not be copied: the copy's pointers
    // would still name the original's descriptors.
    BitmapDescriptor *p[4] = {&d[0], &d[1], &d[2], &d[3]};
    // Used between iterations and again by the destructor. Planes without the allocated flag are
    // passed over, so a separation that filled fewer than four needs no special case.
    void discard() {
        for (auto &plane : d)
            if (plane.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&plane);
    }
    ~Planes() { discard(); }
};

void separate(benchmark::State &state) {
    const uint32_t kind = static_cast<uint32_t>(state.range(0));
    Source source(static_cast<int32_t>(state.range(1)));
    Planes planes;
    // Declared last and therefore destroyed first: the count is back to 1 before the planes and
    // the source are released.
    const Threads threads(state);
    for (auto _ : state) {
        if (Zo_ColorSeparateBitmap(&source.d, planes.p, kind) != RC_SUCCESS) {
            state.SkipWithError("separation failed");
            return;
        }
        // Each pass must begin with discarded planes, as separation fills the same descriptors
        // again. Freeing them is kept out of the timing, while everything the separation call
        // itself does is timed.
        state.PauseTiming();
        planes.discard();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * sourceBytes(state));
}

void merge(benchmark::State &state) {
    const uint32_t kind = static_cast<uint32_t>(state.range(0));
    Source source(static_cast<int32_t>(state.range(1)));
    Planes planes;
    // Done once, outside the timing and before the thread count is set; the loop then merges these
    // same planes each time.
    if (Zo_ColorSeparateBitmap(&source.d, planes.p, kind) != RC_SUCCESS) {
        state.SkipWithError("separation failed");
        return;
    }
    BitmapDescriptor result{};
    const Threads threads(state);
    for (auto _ : state) {
        if (Zo_ColorMergeBitmap(&result, planes.p, kind) != RC_SUCCESS) {
            state.SkipWithError("merge failed");
            return;
        }
        state.PauseTiming();
        Zo_DiscardBitmap(&result);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * sourceBytes(state));
}

void copyBitmapBytes(benchmark::State &state) {
    // Constructing the vectors writes both buffers, so the first touch of their pages happens
    // before the loop.
    std::vector<uint8_t> in(static_cast<size_t>(kBytes), 7), out(static_cast<size_t>(kBytes));
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// Every kind at 1 Mpx on one thread, and at 16 Mpx on 1, 2, 4 and 8.
void kindsSidesThreads(benchmark::internal::Benchmark *b) {
    b->ArgNames({"kind", "side", "threads"});
    // Five kinds with one small and four large runs each give 25 runs per benchmark.
    for (int64_t kind = 0; kind <= 4; ++kind) {
        b->Args({kind, 1024, 1});
        for (int64_t threads : {1, 2, 4, 8}) b->Args({kind, kSide, threads});
    }
}

// Wall-clock time is needed because work done by helper threads does not show in the main thread's
// processor time.
BENCHMARK(separate)->Apply(kindsSidesThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(merge)->Apply(kindsSidesThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(copyBitmapBytes)->Unit(benchmark::kMillisecond);

}  // namespace
