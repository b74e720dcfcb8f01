// Mosaic on 4096 x 4096 bitmaps, 8-bit gray and 24-bit, tile sides 3, 5, 15
// and 31: one read and one write per row.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_bitmap.h"
#include "qximg.h"

namespace {

constexpr int32_t kSide = 4096;


void BM_Mosaic(benchmark::State &state) {
    qxbench::BenchBitmap bm(kSide, kSide, static_cast<int32_t>(state.range(0)), 9);
    for (auto _ : state) {
        state.PauseTiming();
        bm.restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Zo_MosaicBitmap(&bm.d, static_cast<int32_t>(state.range(1))));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(state.range(0) == 0 ? "gray8" : "24-bit");
}
BENCHMARK(BM_Mosaic)
    ->ArgsProduct({{0, 24}, {3, 5, 15, 31}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
