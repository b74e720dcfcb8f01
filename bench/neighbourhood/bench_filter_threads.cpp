// The neighbourhood filters on 1, 2, 4 and 8 threads (Zo_SetThreadCount):
// 4096 x 4096 (16 Mpx) gray and 24-bit bitmaps of noisy content restored
// before every run, and the 1-bit A4 page for despeckle; wall time, so the
// speed-up over one thread is the ratio of the rows.
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_bitmap.h"
#include "bench_kernels.h"
#include "qximg.h"
#include "qxkrn_threads.h"

namespace {

// Gray and colour: a gradient under noise; 1-bit: bands of strokes; a few
// bits flipped everywhere.
uint8_t contentByte(int32_t bits, size_t y, size_t i, std::mt19937 &rng) {
    uint8_t v = static_cast<uint8_t>((i / 16 + y / 16) + rng() % 64);
    if (bits == 1) v = (y / 40) % 2 == 0 && (i / 3) % 2 == 0 ? static_cast<uint8_t>(rng() | rng()) : 0;
    if (rng() % 50 == 0) v ^= static_cast<uint8_t>(1u << (rng() % 8));
    return v;
}

std::vector<int32_t> denseKernel5() {
    std::vector<int32_t> words = {7, 64, 5};
    std::mt19937 rng(5);
    for (int32_t i = 0; i < 25; ++i) words.push_back(static_cast<int32_t>(rng() % 7) - 3);
    return words;
}

struct Filter {
    const char *name;
    int (*run)(BitmapDescriptor *);
};

const Filter kFilters[] = {
    {"spatial3", [](BitmapDescriptor *b) { return Zo_SpatialFilterBitmap(b, ZO_PREDEFINED_KERNEL(KernelLaplacian8)); }},
    {"spatial5", [](BitmapDescriptor *b) {
         static const std::vector<int32_t> k = denseKernel5();
         return Zo_SpatialFilterBitmap(b, reinterpret_cast<const SpatialKernel *>(k.data()));
     }},
    {"binomial5", [](BitmapDescriptor *b) {
         static const std::vector<int32_t> k = qxbench::binomialKernel(5);
         return Zo_SpatialFilterBitmap(b, reinterpret_cast<const SpatialKernel *>(k.data()));
     }},
    {"average15", [](BitmapDescriptor *b) { return Zo_AverageFilterBitmap(b, 15); }},
    {"median3", [](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, 3); }},
    {"median5", [](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, 5); }},
    {"median15", [](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, 15); }},
    {"mosaic8", [](BitmapDescriptor *b) { return Zo_MosaicBitmap(b, 8); }},
    {"despeckle", [](BitmapDescriptor *b) { return Zo_DespeckleBitmap(b); }},
};

// Arguments: filter index, bits (0 gray, 24, or 1 for the 1-bit page), threads.
void BM_FilterThreads(benchmark::State &state) {
    const Filter &filter = kFilters[state.range(0)];
    const int32_t bits = static_cast<int32_t>(state.range(1));
    const int32_t threads = static_cast<int32_t>(state.range(2));
    const auto byteAt = [bits](size_t y, size_t i, std::mt19937 &rng) { return contentByte(bits, y, i, rng); };
    auto bm = bits == 1 ? std::make_unique<qxbench::BenchBitmap>(2480, 3508, 1, 9, byteAt)
                        : std::make_unique<qxbench::BenchBitmap>(4096, 4096, bits, 9, byteAt);
    const int32_t before = Zo_GetThreadCount();
    Zo_SetThreadCount(threads);
    for (auto _ : state) {
        state.PauseTiming();
        bm->restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(filter.run(&bm->d));
        benchmark::ClobberMemory();
    }
    Zo_SetThreadCount(before);
    state.SetBytesProcessed(state.iterations() * bm->bytes());
    state.SetLabel(std::string(filter.name) + (bits == 0 ? " gray8" : bits == 1 ? " 1-bit page" : " 24-bit") +
                   " threads " + std::to_string(threads));
}

void filterThreadArgs(benchmark::internal::Benchmark *b) {
    const int64_t filters = static_cast<int64_t>(std::size(kFilters));
    for (int64_t f = 0; f < filters; ++f)
        for (int64_t bits : {0, 24, 1}) {
            if (bits == 1 && f != filters - 1) continue;  // the page for despeckle only
            for (int64_t threads : {1, 2, 4, 8}) b->Args({f, bits, threads});
        }
}

BENCHMARK(BM_FilterThreads)->Apply(filterThreadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
