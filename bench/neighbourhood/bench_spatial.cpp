// Spatial filter, sharpen and emboss on 4096 x 4096 bitmaps, 8-bit gray and
// 24-bit: predefined and caller kernels of sides 3, 5, 15 and 31 (dense,
// small weights, a divisor), binomial (separable) kernels of sides 1 to 15,
// beside a memcpy of the same stored bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_bitmap.h"
#include "bench_kernels.h"
#include "qximg.h"

namespace {

// Times the spatial filter with three sources of kernels, then sharpen and emboss, and a plain
// copy for scale. Caller kernels are built before the loop as vectors of 32-bit words and handed
// over through a cast to SpatialKernel. The bitmaps start as random bytes from one seed and are
// not restored between iterations, so a call works on what the previous one left. Each rate is in
// stored bytes per second, to be read against the copy at the same depth.
constexpr int32_t kSide = 4096;



// A dense side x side kernel, weights -3..3, divisor 7.
std::vector<int32_t> denseKernel(int32_t side) {
    // Three header words come before the weights: the divisor, a second word that is 0 in
    // binomialKernel, and the side. Side 3 thus makes 3 + 9 = 12 words, side 31 makes 964.
    std::vector<int32_t> words = {7, 64, side};
    // Seeding with the side gives each side its own kernel, the same in every run.
    std::mt19937 rng(static_cast<uint32_t>(side));
    for (int32_t i = 0; i < side * side; ++i) words.push_back(static_cast<int32_t>(rng() % 7) - 3);
    // Never shortens the kernel: it only adds zeros when there are fewer words than a side of 3
    // takes, as binomialKernel does for its side 1.
    words.resize(std::max<size_t>(words.size(), ZO_SPATIAL_KERNEL_WORDS(3)));
    return words;
}

void BM_SpatialDense(benchmark::State &state) {
    qxbench::BenchBitmap bm(kSide, kSide, static_cast<int32_t>(state.range(0)), 5);
    // The filter gets a pointer into this vector on every iteration, so it has to outlive the
    // loop.
    const auto kernel = denseKernel(static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Zo_SpatialFilterBitmap(&bm.d, reinterpret_cast<const SpatialKernel *>(kernel.data())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(qxbench::depthLabel(state.range(0)));
}
BENCHMARK(BM_SpatialDense)
    ->ArgsProduct({{0, 24}, {3, 5, 15, 31}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SpatialBinomial(benchmark::State &state) {
    qxbench::BenchBitmap bm(kSide, kSide, static_cast<int32_t>(state.range(0)), 5);
    const auto kernel = qxbench::binomialKernel(static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Zo_SpatialFilterBitmap(&bm.d, reinterpret_cast<const SpatialKernel *>(kernel.data())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(qxbench::depthLabel(state.range(0)));
}
// Side 5 has the weights 1 4 6 4 1 in each direction and the divisor 16 * 16 = 256. At side 15 the
// divisor is 16384 * 16384 = 2^28, which still fits an int32_t; side 17 would need 2^32 and
// overflow.
BENCHMARK(BM_SpatialBinomial)
    ->ArgsProduct({{0, 24}, {1, 3, 5, 7, 9, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SpatialPredefined(benchmark::State &state) {
    qxbench::BenchBitmap bm(kSide, kSide, static_cast<int32_t>(state.range(0)), 5);
    // ZO_PREDEFINED_KERNEL turns this index into the argument that is a kernel pointer elsewhere,
    // hence the pointer-sized integer.
    const uintptr_t index = static_cast<uintptr_t>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zo_SpatialFilterBitmap(&bm.d, ZO_PREDEFINED_KERNEL(index)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(qxbench::depthLabel(state.range(0)));
}
BENCHMARK(BM_SpatialPredefined)
    ->ArgsProduct({{0, 24}, {KernelEmbossUp, KernelLaplacian8, KernelSobelRows}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Sharpen(benchmark::State &state) {
    qxbench::BenchBitmap bm(kSide, kSide, static_cast<int32_t>(state.range(0)), 5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zo_SharpenBitmap(&bm.d, static_cast<int32_t>(state.range(1))));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(qxbench::depthLabel(state.range(0)));
}
// Equal amounts of opposite sign, so both directions of the operation are timed.
BENCHMARK(BM_Sharpen)->ArgsProduct({{0, 24}, {-500, 500}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Emboss(benchmark::State &state) {
    qxbench::BenchBitmap bm(kSide, kSide, static_cast<int32_t>(state.range(0)), 5);
    for (auto _ : state) {
        // The two settings are fixed; only the depth varies between the runs.
        benchmark::DoNotOptimize(Zo_EmbossBitmap(&bm.d, 1, 300));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(qxbench::depthLabel(state.range(0)));
}
BENCHMARK(BM_Emboss)->Arg(0)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpatialMemcpy(benchmark::State &state) {
    // Matches the bitmaps' stored size without any padding term, since a row of 4096 or 12288
    // bytes is already a multiple of four.
    const size_t bytes = size_t(kSide) * kSide * (state.range(0) == 0 ? 1 : 3);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    state.SetLabel(qxbench::depthLabel(state.range(0)));
}
BENCHMARK(BM_SpatialMemcpy)->Arg(0)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
