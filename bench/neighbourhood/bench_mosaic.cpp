// Mosaic on 4096 x 4096 bitmaps, 8-bit gray and 24-bit, tile sides 3, 5, 15
// and 31: one read and one write per row.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qximg.h"

namespace {

constexpr int32_t kSide = 4096;

struct MosaicBitmap {
    BitmapDescriptor d{};
    std::vector<uint8_t> rows;
    explicit MosaicBitmap(int32_t bits) {
        Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, kSide, kSide, bits, ZO_ORDER_BGR, 0, 0);
        rows.resize(static_cast<size_t>(d.BytesPerLine) * kSide);
        std::mt19937 rng(9);
        for (auto &v : rows) v = static_cast<uint8_t>(rng());
        restore();
    }
    ~MosaicBitmap() { Zo_DiscardBitmap(&d); }
    // Mosaic flattens its input, so every run starts from the same noise.
    void restore() {
        const size_t line = static_cast<size_t>(d.BytesPerLine);
        for (int32_t y = 0; y < kSide; ++y) {
            Zo_WriteBitmapRow(&d, rows.data() + line * static_cast<size_t>(y), y, static_cast<uint32_t>(line));
        }
    }
    int64_t bytes() const { return static_cast<int64_t>(rows.size()); }
};

void BM_Mosaic(benchmark::State &state) {
    MosaicBitmap bm(static_cast<int32_t>(state.range(0)));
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
