// Despeckle on a 4096 x 4096 8-bit gray bitmap (noise with salt and pepper)
// and on a 1-bit A4 page at 300 dpi (strokes with specks), restored before
// every run; memcpy of the same stored bytes beside them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "qximg.h"

namespace {

struct SpeckledBitmap {
    BitmapDescriptor d{};
    std::vector<uint8_t> rows;
    SpeckledBitmap(int32_t width, int32_t height, int32_t bits) {
        const ZoHandle palette = bits == 1 ? Zo_MakeGrayPalette(1) : 0;
        Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, width, height, bits, ZO_ORDER_BGR, palette, 0);
        if (palette != 0) Zo_DeletePalette(palette);
        const size_t line = static_cast<size_t>(d.BytesPerLine);
        rows.resize(line * static_cast<size_t>(height));
        std::mt19937 rng(5);
        for (size_t y = 0; y < static_cast<size_t>(height); ++y)
            for (size_t i = 0; i < line; ++i) {
                uint8_t v;
                if (bits == 1) {
                    // Text-like bands of strokes, then a few specks.
                    const bool ink = (y / 40) % 2 == 0 && (i / 3) % 2 == 0 && (y % 40) < 28;
                    v = ink ? static_cast<uint8_t>(rng() | rng()) : 0;
                    if (rng() % 50 == 0) v ^= static_cast<uint8_t>(1u << (rng() % 8));
                } else {
                    v = static_cast<uint8_t>(96 + rng() % 64);
                    if (rng() % 40 == 0) v = rng() % 2 ? 255 : 0;
                }
                rows[y * line + i] = v;
            }
        restore();
    }
    ~SpeckledBitmap() { Zo_DiscardBitmap(&d); }
    void restore() {
        const size_t line = static_cast<size_t>(d.BytesPerLine);
        for (int32_t y = 0; y < d.Height; ++y)
            Zo_WriteBitmapRow(&d, rows.data() + static_cast<size_t>(y) * line, y,
                              static_cast<uint32_t>(line));
    }
    int64_t bytes() const { return static_cast<int64_t>(rows.size()); }
};

// Argument: 0 = 4096 x 4096 gray, 1 = 1-bit 2480 x 3508 page.
std::unique_ptr<SpeckledBitmap> make(int64_t kind) {
    return kind == 0 ? std::make_unique<SpeckledBitmap>(4096, 4096, 0)
                     : std::make_unique<SpeckledBitmap>(2480, 3508, 1);
}

void BM_Despeckle(benchmark::State &state) {
    const auto bm = make(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bm->restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Zo_DespeckleBitmap(&bm->d));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm->bytes());
    state.SetLabel(state.range(0) == 0 ? "gray8 4096x4096" : "1-bit page 2480x3508");
}

void BM_DespeckleMemcpy(benchmark::State &state) {
    const auto bm = make(state.range(0));
    const size_t bytes = bm->rows.size();
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), bm->rows.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_Despeckle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DespeckleMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
