// Average (box) filter on 4096 x 4096 bitmaps, 8-bit gray and 24-bit, sides
// 3, 5, 15 and 31: the cost per sample should not grow with the side.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qximg.h"

namespace {

// Times the box filter for each pairing of depth and side on a bitmap of random bytes from a fixed
// seed. The bitmap is filled once, before the loop, and is not restored, so each iteration filters
// what the one before it left.
constexpr int32_t kSide = 4096;

struct AverageBitmap {
    BitmapDescriptor d{};
    explicit AverageBitmap(int32_t bits) {
        Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, kSide, kSide, bits, ZO_ORDER_BGR, 0, 0);
        std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
        std::mt19937 rng(7);
        for (int32_t y = 0; y < kSide; ++y) {
            for (auto &v : row) v = static_cast<uint8_t>(rng());
            Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
    ~AverageBitmap() { Zo_DiscardBitmap(&d); }
    int64_t bytes() const { return int64_t(d.BytesPerLine) * d.Height; }
};

void BM_Average(benchmark::State &state) {
    AverageBitmap bm(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zo_AverageFilterBitmap(&bm.d, static_cast<int32_t>(state.range(1))));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(state.range(0) == 0 ? "gray8" : "24-bit");
}
// Side 301, about a hundred times side 3, makes any growth with the side plain. Wall time is used
// because CPU time would by default count the main thread alone.
BENCHMARK(BM_Average)
    ->ArgsProduct({{0, 24}, {3, 5, 15, 31, 301}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
