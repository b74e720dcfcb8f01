// Binary filter throughput: flat squares of side 3 and 15 (maximum and
// minimum) on a 4096 x 4096 8-bit gray bitmap (beside a memcpy of the same
// bytes) and on a 300 dpi A4 1-bit page (2480 x 3508); the maxima on 1, 2,
// 4 and 8 threads (second argument).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_threads.h"
#include "qximg.h"
#include "qxkrn.h"

namespace {

// Owns one bitmap filled with noise from a generator seeded with 1, so every benchmark that builds
// the same size and depth filters the same pixels.
struct BenchBitmap {
    BitmapDescriptor d{};
    BenchBitmap(int32_t width, int32_t height, int32_t bits, ZoHandle palette = 0) {
        Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, width, height, bits, ZO_ORDER_BGR, palette, 0);
        std::mt19937 rng(1);
        // The row length comes from the descriptor, so the bitmap has to be made first;
        // BytesPerLine covers any row padding too.
        std::vector<uint8_t> row(size_t(d.BytesPerLine));
        for (int32_t y = 0; y < height; ++y) {
            // Sparse dark strokes on a bright page, like a scan.
            for (auto &b : row) b = rng() % 8 == 0 ? uint8_t(rng()) : 0xFF;
            Zo_WriteBitmapRow(&d, row.data(), y, uint32_t(row.size()));
        }
    }
    ~BenchBitmap() { Zo_DiscardBitmap(&d); }
    size_t bytes() const { return size_t(d.BytesPerLine) * size_t(d.Height); }
};

// Packs the filter element as 32-bit words: the maximum flag, the side, then side * side zeros.
// Side 3 gives 2 + 9 = 11 words, starting 1, 3 for a maximum; resize keeps those two and appends
// the zeros.
std::vector<int32_t> flatSquare(bool maximum, int32_t side) {
    std::vector<int32_t> words = {maximum ? 1 : 0, side};
    words.resize(size_t(2 + side * side), 0);
    return words;
}

void run(benchmark::State &state, BenchBitmap &bitmap, int32_t side, bool maximum = true,
         int64_t threadCount = 1) {
    // Set before the loop and put back to 1 when run returns, so the count doesn't leak into the
    // next benchmark.
    const BenchThreads threads(threadCount);
    const std::vector<int32_t> element = flatSquare(maximum, side);
    // Points into element's storage, so element must stay alive and unresized until the loop ends.
    const auto *record = reinterpret_cast<const BinaryKernel *>(element.data());
    for (auto _ : state) {
        const int r = Zo_BinaryFilterBitmap(&bitmap.d, record);
        if (r != RC_SUCCESS) state.SkipWithError("filter failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bitmap.bytes()));
}

void BM_BinaryGray4096(benchmark::State &state) {
    BenchBitmap bitmap(4096, 4096, 0);
    run(state, bitmap, int32_t(state.range(0)), true, state.range(1));
}
// range(0) is the side and range(1) the thread count: two sides times four counts give eight rows.
BENCHMARK(BM_BinaryGray4096)->Apply([](auto *b) { threadArgs(b, {3, 15}); })->Unit(benchmark::kMillisecond);

void BM_BinaryMinGray4096(benchmark::State &state) {
    BenchBitmap bitmap(4096, 4096, 0);
    run(state, bitmap, int32_t(state.range(0)), false);
}
// One argument only, because the minimum runs on run's default of one thread.
BENCHMARK(BM_BinaryMinGray4096)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_BinaryMemcpyGray4096(benchmark::State &state) {
    std::vector<uint8_t> a(size_t(4096) * 4096, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_BinaryMemcpyGray4096)->Unit(benchmark::kMillisecond);

void BM_BinaryPage1Bit(benchmark::State &state) {
    // Two four-byte entries, black then white, so a set bit is white and the 0xFF filler bytes
    // become blank paper.
    const uint8_t entries[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    const ZoHandle palette = Zo_CreatePalette(entries, 2);
    {
        // The inner block discards the bitmap before the palette it was made with is deleted.
        BenchBitmap bitmap(2480, 3508, 1, palette);
        run(state, bitmap, int32_t(state.range(0)), true, state.range(1));
    }
    Zo_DeletePalette(palette);
}
BENCHMARK(BM_BinaryPage1Bit)->Apply([](auto *b) { threadArgs(b, {3, 15}); })->Unit(benchmark::kMillisecond);

}  // namespace
