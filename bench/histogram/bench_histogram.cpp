// Benchmarks of the histogram and the colour count on 4096 x 4096 bitmaps:
// 8-bit gray, 24-bit and 1-bit, random and flat content (a flat palette-based
// bitmap never shows every colour, so the colour count reads every row), each
// beside a memcpy of the same number of stored bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qximg.h"

namespace {

// Times the histogram and colour-count calls, with a plain copy beside them as a yardstick for
// memory speed. Both kernel benchmarks build their BenchBitmap from the registered arguments
// before the timed loop, so filling it is not measured, and its destructor discards it when the
// function returns. Rates are given in stored bytes, which makes different depths comparable with
// each other and with the copy.
constexpr int32_t kSide = 4096;

enum Content { Random = 0, Flat = 1 };

// An owned kernel bitmap filled once.
struct BenchBitmap {
    BitmapDescriptor d{};
    BenchBitmap(int32_t bits, Content content) {
        // A palette is made for the 1-bit depth alone. The handle is deleted as soon as the bitmap
        // exists, and 0 stands for no palette, so there is nothing to delete then.
        const ZoHandle palette = bits == 1 ? Zo_MakeGrayPalette(1) : 0;
        Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, kSide, kSide, bits, ZO_ORDER_BGR, palette, 0);
        if (palette != 0) Zo_DeletePalette(palette);
        std::mt19937 rng(7);
        std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
        for (int32_t y = 0; y < kSide; ++y) {
            // The fixed seed repeats the same content in every run. Flat rows have all bits set:
            // 255 in each gray or colour sample, index 1 in each 1-bit pixel.
            for (auto &b : row) b = content == Random ? static_cast<uint8_t>(rng()) : 0xFF;
            Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
    ~BenchBitmap() { Zo_DiscardBitmap(&d); }
    int64_t bytes() const { return static_cast<int64_t>(d.BytesPerLine) * d.Height; }
};

void setLabel(benchmark::State &state, int32_t bits, Content content) {
    state.SetLabel(std::string(bits == 0 ? "gray8" : bits == 1 ? "1-bit" : "24-bit") +
                   (content == Random ? " random" : " flat"));
}

void histogram(benchmark::State &state) {
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const auto content = static_cast<Content>(state.range(1));
    const uint32_t channel = static_cast<uint32_t>(state.range(2));
    BenchBitmap bm(bits, content);
    uint32_t counts[256];
    for (auto _ : state) {
        // Nothing reads the result or the counts, so both are marked as used for the optimiser.
        benchmark::DoNotOptimize(Zo_GetBitmapHistogram(&bm.d, counts, channel));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    setLabel(state, bits, content);
}

void colorCount(benchmark::State &state) {
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const auto content = static_cast<Content>(state.range(1));
    BenchBitmap bm(bits, content);
    uint32_t count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zo_GetBitmapColorCount(&bm.d, &count));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    setLabel(state, bits, content);
}

void memcpyBytes(benchmark::State &state) {
    const int32_t bits = static_cast<int32_t>(state.range(0));
    // Rows are rounded up to whole 32-bit words, and depth 0 counts as 8 bits: 24-bit gives (98304
    // + 31) / 32 * 4 = 12288 bytes a row, 1-bit gives 512.
    const size_t bytes = static_cast<size_t>(kSide) * ((kSide * (bits == 0 ? 8 : bits) + 31) / 32 * 4);
    // Both buffers are written here, so first-touch page faults stay out of the timing.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Arguments: depth (0 = 8-bit gray), content, channel.
BENCHMARK(histogram)
    ->Args({0, Random, 0})->Args({0, Flat, 0})
    ->Args({24, Random, 0})->Args({24, Flat, 0})->Args({24, Random, 2})
    ->Args({1, Random, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(colorCount)
    ->Args({0, Random})->Args({0, Flat})->Args({24, Random})->Args({24, Flat})
    ->Args({1, Random})->Args({1, Flat})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyBytes)->Arg(0)->Arg(24)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
