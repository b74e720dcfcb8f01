// The spatial and average filters on a tall 64 x 16384 bitmap (8-bit gray
// and 24-bit), where every fixed cost per row shows: the 3 x 3 sharpen,
// binomial kernels of sides 5, 7 and 9, the average of sides 3, 15 and 31.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_bitmap.h"
#include "bench_kernels.h"
#include "qximg.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 16384;



// Side 3: the sharpen kernel; 5, 7, 9: the binomial kernel of that side.
std::vector<int32_t> spatialKernel(int32_t side) {
    if (side == 3) return {1, 0, 3, 0, -1, 0, -1, 5, -1, 0, -1, 0};
    return qxbench::binomialKernel(side);
}

template <class Run>
void runOn(benchmark::State &state, const qxbench::BenchBitmap &bm, Run &&run) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(run());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(qxbench::depthLabel(state.range(0)));
}

void BM_TallSpatial(benchmark::State &state) {
    qxbench::BenchBitmap bm(kWidth, kHeight, static_cast<int32_t>(state.range(0)), 11);
    const auto kernel = spatialKernel(static_cast<int32_t>(state.range(1)));
    runOn(state, bm, [&] {
        return Zo_SpatialFilterBitmap(&bm.d, reinterpret_cast<const SpatialKernel *>(kernel.data()));
    });
}
BENCHMARK(BM_TallSpatial)->ArgsProduct({{0, 24}, {3, 5, 7, 9}})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TallAverage(benchmark::State &state) {
    qxbench::BenchBitmap bm(kWidth, kHeight, static_cast<int32_t>(state.range(0)), 11);
    const auto side = static_cast<int32_t>(state.range(1));
    runOn(state, bm, [&] { return Zo_AverageFilterBitmap(&bm.d, side); });
}
BENCHMARK(BM_TallAverage)->ArgsProduct({{0, 24}, {3, 15, 31}})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
