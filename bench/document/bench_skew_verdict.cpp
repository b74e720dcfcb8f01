// The judged skew measurement beside the plain one on a 300 dpi A4 page
// (2480 x 3508) of text-like strokes tilted by 1.37 degrees, in 1 bit and
// 8-bit gray: the 47-slope search alone, with confidence and verdict, and
// with the fine angle (which must stay within twice the plain time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "document/skew_measure.h"
#include "qxclean.h"

namespace {

constexpr int32_t kWidth = 2480, kHeight = 3508, kAngle = 137;

// Lines of stems and bars every 50 rows, black on white, turned by kAngle.
struct TiltedPage {
    BitmapDescriptor bitmap{};

    explicit TiltedPage(int32_t bits) {
        const uint8_t whiteBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        const ZoHandle palette = Zo_CreatePalette(whiteBlack, 2);
        Zo_MakeBitmap(&bitmap, ZO_MEMORY_KIND_MAIN, kWidth, kHeight, bits, ZO_ORDER_BGR, bits == 1 ? palette : 0, 0);
        Zo_DeletePalette(palette);
        std::vector<uint8_t> gray(static_cast<size_t>(kWidth) * kHeight, 255);
        std::mt19937 rng(3);
        for (int32_t base = 240; base < kHeight - 240; base += 50) {
            for (int32_t x = 200; x < kWidth - 240;) {
                const int32_t w = 14 + static_cast<int32_t>(rng() % 6), top = base - (rng() % 4 ? 20 : 30);
                for (int32_t y = top; y < base; ++y) std::memset(&gray[static_cast<size_t>(y) * kWidth + x], 0, 4);
                if (rng() % 2)
                    for (int32_t y = base - 20; y < base - 16; ++y) std::memset(&gray[static_cast<size_t>(y) * kWidth + x], 0, w);
                x += w + 6 + (rng() % 5 == 0 ? 24 : 0);
            }
        }
        std::vector<uint8_t> row(static_cast<size_t>(bitmap.BytesPerLine));
        for (int32_t y = 0; y < kHeight; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t g = gray[static_cast<size_t>(y) * kWidth + x];
                if (bits == 1) row[x / 8] |= static_cast<uint8_t>((g < 128) << (7 - x % 8));
                else row[x] = g;
            }
            Zo_WriteBitmapRow(&bitmap, row.data(), y, static_cast<uint32_t>(row.size()));
        }
        Zo_TurnBitmap(&bitmap, -kAngle, 0, 0x00FFFFFF, 0, 100);
    }
    ~TiltedPage() { Zo_DiscardBitmap(&bitmap); }
};

void BM_SkewPlain(benchmark::State &state) {
    TiltedPage page(static_cast<int32_t>(state.range(0)));
    int32_t angle = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qx::MeasureSkew(&page.bitmap, &angle, 0, 100));
    state.counters["angle"] = angle;
}

void BM_SkewJudged(benchmark::State &state, uint32_t flags) {
    TiltedPage page(static_cast<int32_t>(state.range(0)));
    ZoSkewMeasure m{};
    for (auto _ : state) benchmark::DoNotOptimize(Zo_MeasureSkew(&page.bitmap, &m, flags));
    state.counters["angle"] = m.angle;
    state.counters["error"] = m.angle - kAngle;
    state.counters["confidence"] = m.confidence;
}

BENCHMARK(BM_SkewPlain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SkewJudged, verdict, 0u)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SkewJudged, fine, ZO_SKEW_FINE)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
