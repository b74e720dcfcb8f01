// The spatial and average filters on a tall 64 x 16384 bitmap (8-bit gray
// and 24-bit), where every fixed cost per row shows: the 3 x 3 sharpen,
// binomial kernels of sides 5, 7 and 9, the average of sides 3, 15 and 31.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qximg.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 16384;

struct TallBitmap {
    BitmapDescriptor d{};
    explicit TallBitmap(int32_t bits) {
        Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, kWidth, kHeight, bits, ZO_ORDER_BGR, 0, 0);
        std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
        std::mt19937 rng(11);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (auto &v : row) v = static_cast<uint8_t>(rng());
            Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
    ~TallBitmap() { Zo_DiscardBitmap(&d); }
    int64_t bytes() const { return int64_t(d.BytesPerLine) * d.Height; }
};

const char *label(int64_t bits) { return bits == 0 ? "gray8" : "24-bit"; }

// Side 3: the sharpen kernel; 5, 7, 9: the binomial kernel of that side.
std::vector<int32_t> spatialKernel(int32_t side) {
    if (side == 3) return {1, 0, 3, 0, -1, 0, -1, 5, -1, 0, -1, 0};
    std::vector<int32_t> v(static_cast<size_t>(side), 0);
    v[0] = 1;
    for (int32_t i = 1; i < side; ++i)
        for (int32_t j = i; j > 0; --j) v[static_cast<size_t>(j)] += v[static_cast<size_t>(j - 1)];
    const int32_t sum = 1 << (side - 1);
    std::vector<int32_t> words = {sum * sum, 0, side};
    for (int32_t a : v)
        for (int32_t b : v) words.push_back(a * b);
    return words;
}

template <class Run>
void runOn(benchmark::State &state, const TallBitmap &bm, Run &&run) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(run());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(label(state.range(0)));
}

void BM_TallSpatial(benchmark::State &state) {
    TallBitmap bm(static_cast<int32_t>(state.range(0)));
    const auto kernel = spatialKernel(static_cast<int32_t>(state.range(1)));
    runOn(state, bm, [&] {
        return Zo_SpatialFilterBitmap(&bm.d, reinterpret_cast<const SpatialKernel *>(kernel.data()));
    });
}
BENCHMARK(BM_TallSpatial)->ArgsProduct({{0, 24}, {3, 5, 7, 9}})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TallAverage(benchmark::State &state) {
    TallBitmap bm(static_cast<int32_t>(state.range(0)));
    const auto side = static_cast<int32_t>(state.range(1));
    runOn(state, bm, [&] { return Zo_AverageFilterBitmap(&bm.d, side); });
}
BENCHMARK(BM_TallAverage)->ArgsProduct({{0, 24}, {3, 15, 31}})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
