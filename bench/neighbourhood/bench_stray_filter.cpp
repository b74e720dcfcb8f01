// Despeckle on a 4096 x 4096 8-bit gray bitmap (noise with salt and pepper)
// and on a 1-bit A4 page at 300 dpi (strokes with specks), restored before
// every run; memcpy of the same stored bytes beside them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_bitmap.h"
#include "qximg.h"

namespace {

// 1-bit: text-like bands of strokes, then a few specks; gray: a flat middle
// gray with a few black and white specks.
uint8_t speckledByte(int32_t bits, size_t y, size_t i, std::mt19937 &rng) {
    uint8_t v;
    if (bits == 1) {
        const bool ink = (y / 40) % 2 == 0 && (i / 3) % 2 == 0 && (y % 40) < 28;
        v = ink ? static_cast<uint8_t>(rng() | rng()) : 0;
        if (rng() % 50 == 0) v ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else {
        v = static_cast<uint8_t>(96 + rng() % 64);
        if (rng() % 40 == 0) v = rng() % 2 ? 255 : 0;
    }
    return v;
}

// Argument: 0 = 4096 x 4096 gray, 1 = 1-bit 2480 x 3508 page.
std::unique_ptr<qxbench::BenchBitmap> make(int64_t kind) {
    const int32_t bits = kind == 0 ? 0 : 1;
    const auto byteAt = [bits](size_t y, size_t i, std::mt19937 &rng) { return speckledByte(bits, y, i, rng); };
    return kind == 0 ? std::make_unique<qxbench::BenchBitmap>(4096, 4096, 0, 5, byteAt)
                     : std::make_unique<qxbench::BenchBitmap>(2480, 3508, 1, 5, byteAt);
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
    const size_t bytes = static_cast<size_t>(bm->bytes());
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), bm->startingRows(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_Despeckle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DespeckleMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
