// Median filter on 4096 x 4096 bitmaps, 8-bit gray and 24-bit, sides 3, 5,
// 15 and 31, on noisy content restored before every run; a memcpy of the
// same stored bytes beside them; the row kernels alone, one row and two rows
// at a time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_bitmap.h"
#include "neighbourhood/median3_rows.h"
#include "neighbourhood/median_network.h"
#include "neighbourhood/median_side5.h"
#include "neighbourhood/window3_rows.h"
#include "qximg.h"

namespace {

constexpr int32_t kSide = 4096;

// A gradient under noise, so that medians move.
uint8_t noisyByte(size_t y, size_t i, std::mt19937 &rng) {
    return static_cast<uint8_t>((i / 16 + y / 16) + rng() % 64);
}

void BM_Median(benchmark::State &state) {
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const int32_t side = static_cast<int32_t>(state.range(1));
    qxbench::BenchBitmap bm(kSide, kSide, bits, 3, noisyByte);
    for (auto _ : state) {
        state.PauseTiming();
        bm.restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Zo_MedianFilterBitmap(&bm.d, side));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(bits == 0 ? "gray8" : "24-bit");
}

void BM_MedianMemcpy(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(kSide) * kSide * (state.range(0) == 0 ? 1 : 3);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// The row kernels alone on cache-resident rows: 4096 rows' worth of work.
void BM_MedianRowKernel(benchmark::State &state) {
    const int b = state.range(0) == 0 ? 1 : 3;
    const int32_t side = static_cast<int32_t>(state.range(1));
    const size_t bytes = static_cast<size_t>(kSide) * b, pad = 8 * static_cast<size_t>(b);
    std::mt19937 rng(1);
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(side),
                                           std::vector<uint8_t>(bytes + 2 * pad));
    for (auto &r : rows)
        for (auto &v : r) v = static_cast<uint8_t>(rng());
    std::vector<const uint8_t *> window;
    for (auto &r : rows) window.push_back(r.data() + pad);
    std::vector<uint8_t> out(bytes);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; ++y) {
            if (side == 3)
                qx::median9Row({window[0], window[1], window[2]}, out.data(), bytes, b);
            else
                qx::medianNetworkRow(window.data(), out.data(), bytes, b, side);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes) * kSide);
    state.SetLabel(b == 1 ? "gray8" : "24-bit");
}

// The two-row kernels (3 x 3 and 5 x 5) alone on cache-resident rows: 2048
// pairs of rows, the same output as BM_MedianRowKernel's 4096 rows.
void BM_MedianPairKernel(benchmark::State &state) {
    const int b = state.range(0) == 0 ? 1 : 3;
    const int32_t side = static_cast<int32_t>(state.range(1));
    const size_t bytes = static_cast<size_t>(kSide) * b, pad = 8 * static_cast<size_t>(b);
    std::mt19937 rng(1);
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(side) + 1,
                                           std::vector<uint8_t>(bytes + 2 * pad));
    for (auto &r : rows)
        for (auto &v : r) v = static_cast<uint8_t>(rng());
    std::vector<const uint8_t *> window;
    for (auto &r : rows) window.push_back(r.data() + pad);
    std::vector<uint8_t> top(bytes), bottom(bytes);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; y += 2) {
            if (side == 3)
                qx::median9Rows2({window[0], window[1], window[2], window[3]}, top.data(),
                                 bottom.data(), bytes, b);
            else
                qx::median25Rows2(window.data(), top.data(), bottom.data(), bytes, b);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes) * kSide);
    state.SetLabel(b == 1 ? "gray8" : "24-bit");
}

// The 3 x 3 row loop with a kernel that only copies the current row: what
// reading, padding and writing the rows cost without any filtering.
void copyCurrent(const qx::Rows3 &rows, uint8_t *out, size_t bytes, int) {
    std::memcpy(out, rows.current, bytes);
}

void BM_Rows3Loop(benchmark::State &state) {
    const int32_t bits = static_cast<int32_t>(state.range(0));
    qxbench::BenchBitmap bm(kSide, kSide, bits, 3, noisyByte);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qx::filterRows3(&bm.d, copyCurrent));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bm.bytes());
    state.SetLabel(bits == 0 ? "gray8" : "24-bit");
}

BENCHMARK(BM_Rows3Loop)->Arg(0)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianRowKernel)->ArgsProduct({{0, 24}, {3, 5, 7}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianPairKernel)->ArgsProduct({{0, 24}, {3, 5}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median)
    ->ArgsProduct({{0, 24}, {3, 5, 15, 31}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MedianMemcpy)->Arg(0)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
