// Colour separation and merge of a 4096 x 4096 24-bit bitmap for each plane
// kind, beside memcpy of the same bytes. Reports bytes of source (or result)
// pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qximg.h"
#include "qxkrn.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr int64_t kBytes = int64_t{kSide} * kSide * 3;

struct Source {
    BitmapDescriptor d{};
    Source() {
        if (Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, kSide, kSide, 24, ZO_ORDER_BGR, 0, 0) !=
            RC_SUCCESS)
            return;
        std::mt19937 rng(5);
        std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
        for (int32_t y = 0; y < kSide; ++y) {
            for (auto &b : row) b = static_cast<uint8_t>(rng());
            Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
    ~Source() {
        if (d.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&d);
    }
};

struct Planes {
    BitmapDescriptor d[4]{};
    BitmapDescriptor *p[4] = {&d[0], &d[1], &d[2], &d[3]};
    void discard() {
        for (auto &plane : d)
            if (plane.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&plane);
    }
    ~Planes() { discard(); }
};

void separate(benchmark::State &state) {
    const uint32_t kind = static_cast<uint32_t>(state.range(0));
    Source source;
    Planes planes;
    for (auto _ : state) {
        if (Zo_ColorSeparateBitmap(&source.d, planes.p, kind) != RC_SUCCESS) {
            state.SkipWithError("separation failed");
            return;
        }
        state.PauseTiming();
        planes.discard();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void merge(benchmark::State &state) {
    const uint32_t kind = static_cast<uint32_t>(state.range(0));
    Source source;
    Planes planes;
    if (Zo_ColorSeparateBitmap(&source.d, planes.p, kind) != RC_SUCCESS) {
        state.SkipWithError("separation failed");
        return;
    }
    BitmapDescriptor result{};
    for (auto _ : state) {
        if (Zo_ColorMergeBitmap(&result, planes.p, kind) != RC_SUCCESS) {
            state.SkipWithError("merge failed");
            return;
        }
        state.PauseTiming();
        Zo_DiscardBitmap(&result);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void copyBitmapBytes(benchmark::State &state) {
    std::vector<uint8_t> in(static_cast<size_t>(kBytes), 7), out(static_cast<size_t>(kBytes));
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(separate)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(merge)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(copyBitmapBytes)->Unit(benchmark::kMillisecond);

}  // namespace
