// Point operations on 4096 x 4096 bitmaps, gray (8-bit, whole-bitmap region
// so that the row path runs) and 24-bit, on 1, 2, 4 and 8 threads, beside
// memcpy of the same bytes. Reports bytes of pixels processed per second
// (wall-clock time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "qximg.h"
#include "qxkrn.h"
#include "qxkrn_threads.h"

namespace {

constexpr int32_t kSide = 4096;

// A bitmap of random pixels; gray ones get a region of the whole bitmap, so
// that table operations take the row path instead of the palette path.
struct BenchBitmap {
    BitmapDescriptor d{};
    explicit BenchBitmap(int32_t bits) {
        if (Zo_MakeBitmap(&d, ZO_MEMORY_KIND_MAIN, kSide, kSide, bits, ZO_ORDER_BGR, 0, 0) !=
            RC_SUCCESS)
            return;
        std::mt19937 rng(5);
        std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
        for (int32_t y = 0; y < kSide; ++y) {
            for (auto &b : row) b = static_cast<uint8_t>(rng());
            Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(row.size()));
        }
        if (bits == 0) {
            const ZoRect all{0, 0, kSide, kSide};
            Zo_SetBitmapRegionRect(&d, &all);
        }
    }
    ~BenchBitmap() {
        if (d.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&d);
    }
    // Takes the depth from the descriptor, since the constructor's argument is 0 for gray:
    // 16777216 bytes at 8 bits a pixel, 50331648 at 24.
    int64_t bytes() const { return int64_t{kSide} * kSide * (d.BitsPerPixel / 8); }
};

using Operation = std::function<int(BitmapDescriptor *)>;

// Times one in-place operation at a given depth and thread count. The bitmap is filled once and
// not restored, so each iteration after the first works on the pixels the previous one left.
void runOperation(benchmark::State &state, int32_t bits, int32_t threads, const Operation &op) {
    BenchBitmap bitmap(bits);
    // The constructor cannot report failure, so the allocated flag tells whether there is a bitmap
    // to work on.
    if ((bitmap.d.Flags & ZO_FLAG_ALLOCATED) == 0) {
        state.SkipWithError("no bitmap");
        return;
    }
    Zo_SetThreadCount(threads);
    for (auto _ : state) {
        const int r = op(&bitmap.d);
        if (r != RC_SUCCESS) {
            // No guard object resets the count here, so each way out after
            // Zo_SetThreadCount(threads) has to do it.
            Zo_SetThreadCount(1);
            state.SkipWithError("operation failed");
            return;
        }
    }
    Zo_SetThreadCount(1);
    state.SetBytesProcessed(state.iterations() * bitmap.bytes());
}

void memcpyBytes(benchmark::State &state, int64_t bytes) {
    std::vector<uint8_t> from(static_cast<size_t>(bytes), 1), to(static_cast<size_t>(bytes));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The table is static so that the pointer outlives the call. It is refilled at each call, inside
// the timed loop, which is 256 writes against millions of pixels. Values wrap at 256: entry 36 is
// 255 and entry 37 is 262 - 256 = 6. As 7 is odd, no two entries are equal.
const uint8_t *remapTable() {
    static uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i * 7 + 3);
    return table;
}

// Each lambda fixes the operation's parameters, so calls with different signatures fit one
// Operation type. An entry added here is registered for both depths and all four thread counts.
const struct {
    const char *name;
    Operation op;
} kOperations[] = {
    {"Remap", [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, remapTable(), 0); }},
    {"RemapGreen", [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, remapTable(), 2); }},
    {"Intensity", [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, 100); }},
    {"Contrast", [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, 300); }},
    {"Posterize", [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 6); }},
    {"Invert", [](BitmapDescriptor *b) { return Zo_InvertBitmap(b); }},
    {"IntensityDetect", [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 60, 200); }},
    {"Gamma", [](BitmapDescriptor *b) { return Zo_GammaCorrectBitmap(b, 150); }},
    {"Hue", [](BitmapDescriptor *b) { return Zo_ChangeBitmapHue(b, 40); }},
    {"Saturation", [](BitmapDescriptor *b) { return Zo_ChangeBitmapSaturation(b, 300); }},
    {"Noise", [](BitmapDescriptor *b) { return Zo_AddBitmapNoise(b, 300, 0); }},
    {"NoiseRed", [](BitmapDescriptor *b) { return Zo_AddBitmapNoise(b, 300, 1); }},
};

// Registers the two memcpy runs and 12 operations * 2 depths * 4 thread counts = 96 more. The
// return value exists only so that the call can initialise a constant.
int registerAll() {
    const int64_t pixels = int64_t{kSide} * kSide;
    // The extra argument is passed on to memcpyBytes as its byte count, one byte a pixel here and
    // three below.
    benchmark::RegisterBenchmark("Memcpy/gray", memcpyBytes, pixels)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Memcpy/24bit", memcpyBytes, 3 * pixels)
        ->Unit(benchmark::kMillisecond);
    for (const auto &o : kOperations) {
        for (int32_t bits : {0, 24}) {
            for (int32_t threads : {1, 2, 4, 8}) {
                // Gives names such as Hue/24bit/threads:4, which a benchmark filter can select by
                // operation, depth or thread count.
                const std::string name = std::string(o.name) + (bits == 0 ? "/gray" : "/24bit") +
                                         "/threads:" + std::to_string(threads);
                const Operation op = o.op;
                // Captures by value because the lambda runs long after these loops have ended,
                // when references to their variables would dangle.
                benchmark::RegisterBenchmark(name.c_str(), [bits, threads, op](benchmark::State &s) {
                    runOperation(s, bits, threads, op);
                })->UseRealTime()->Unit(benchmark::kMillisecond);
            }
        }
    }
    return 0;
}

// Initialised before main, so the benchmarks are registered by the time the library runs them. It
// must stay below kOperations: objects in one source file are initialised in order, and the loop
// would otherwise copy functions not yet constructed.
[[maybe_unused]] const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
