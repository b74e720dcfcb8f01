// Deskew of a 300 dpi A4 page (2480 x 3508) with text-like strokes tilted by
// 1.5 degrees: the whole operation, the measurement and the rotation alone,
// in 1 bit and 8-bit gray (and 24-bit for the rotation), beside a memcpy;
// each on 1, 2, 4 and 8 threads (second argument).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "document/skew_measure.h"
#include "bench_threads.h"
#include "qximg.h"

namespace {

// Page saves and restores exactly kHeight rows after turning the bitmap, so it relies on the turn
// keeping the page size.
constexpr int32_t kWidth = 2480, kHeight = 3508;

// Level text lines of stems and bars every 50 rows, black on white.
std::vector<uint8_t> textPage() {
    std::vector<uint8_t> gray(static_cast<size_t>(kWidth) * kHeight, 255);
    // Blackens columns x0 to x1 - 1 of rows y0 to y1 - 1 without a bounds check. The loops below
    // stay inside the page: x is under 2240 and a glyph is at most 19 wide, and the topmost row
    // touched is 240 - 30 = 210.
    auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) std::memset(&gray[static_cast<size_t>(y) * kWidth + x0], 0, x1 - x0);
    };
    // The fixed seed gives every benchmark the same page; adding or reordering rng calls below
    // changes the whole layout after that point.
    std::mt19937 rng(1);
    for (int32_t base = 240; base < kHeight - 240; base += 50) {
        for (int32_t x = 200; x < kWidth - 240;) {
            const int32_t w = 14 + static_cast<int32_t>(rng() % 6);
            // Every glyph has this 4-pixel left stem, about one in four of them 30 rows tall
            // instead of 20; the right stem and the top bar each appear about half the time.
            box(x, base - (rng() % 4 ? 20 : 30), x + 4, base);
            if (rng() % 2) box(x + w - 4, base - 20, x + w, base);
            if (rng() % 2) box(x, base - 20, x + w, base - 16);
            // Leaves 6 white columns after a glyph and 24 more about one time in five, like a word
            // gap: a glyph 14 wide advances x by 20 or by 44.
            x += w + 6 + (rng() % 5 == 0 ? 24 : 0);
        }
    }
    return gray;
}

// The tilted page as stored rows of the given depth (1 bit: black = 1; 0 is
// 8-bit gray).
struct Page {
    BitmapDescriptor bitmap{};
    // Copy of the tilted page taken after the turn; restore writes it back, and its size is the
    // byte count behind the throughput figures.
    std::vector<uint8_t> rows;

    // Draws the level page, packs it to the asked depth, tilts it through the library and reads
    // the result back into rows.
    explicit Page(int32_t bits) {
        const uint8_t palette[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        const ZoHandle whiteBlack = Zo_CreatePalette(palette, 2);
        Zo_MakeBitmap(&bitmap, ZO_MEMORY_KIND_MAIN, kWidth, kHeight, bits, ZO_ORDER_BGR,
                      bits == 1 ? whiteBlack : 0, 0);
        Zo_DeletePalette(whiteBlack);
        const std::vector<uint8_t> gray = textPage();
        std::vector<uint8_t> row(static_cast<size_t>(bitmap.BytesPerLine));
        for (int32_t y = 0; y < kHeight; ++y) {
            // The 1-bit case below only ORs bits in, so without clearing, black pixels of earlier
            // rows would remain.
            std::fill(row.begin(), row.end(), 0);
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t g = gray[static_cast<size_t>(y) * kWidth + x];
                // The leftmost pixel is the highest bit: a black pixel at x = 10 sets bit 5 of
                // byte 1, which is 0x20.
                if (bits == 1) row[x / 8] |= static_cast<uint8_t>((g < 128) << (7 - x % 8));
                else if (bits == 24) std::memset(&row[3 * x], g, 3);
                else row[x] = g;
            }
            Zo_WriteBitmapRow(&bitmap, row.data(), y, static_cast<uint32_t>(row.size()));
        }
        // The angle is in hundredths of a degree, so 150 is 1.5 degrees.
        Zo_TurnBitmap(&bitmap, 150, 0, 0x00FFFFFF, 0, 100);
        rows.resize(static_cast<size_t>(bitmap.BytesPerLine) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            Zo_ReadBitmapRow(&bitmap, &rows[static_cast<size_t>(y) * bitmap.BytesPerLine], y, bitmap.BytesPerLine);
    }
    ~Page() { Zo_DiscardBitmap(&bitmap); }

    // Row offsets use the bitmap's current BytesPerLine, so this only matches rows while the
    // stride is the one they were read with.
    void restore() {
        for (int32_t y = 0; y < kHeight; ++y)
            Zo_WriteBitmapRow(&bitmap, &rows[static_cast<size_t>(y) * bitmap.BytesPerLine], y, bitmap.BytesPerLine);
    }
};

// Deskewing changes the page in place, so each iteration first gets the tilted page back with the
// timer paused; otherwise later iterations would measure an already straightened page.
void BM_DeskewPage(benchmark::State &state) {
    const BenchThreads threads(state.range(1));
    Page page(static_cast<int32_t>(state.range(0)));
    int32_t angle = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Zo_DeskewBitmap(&page.bitmap, &angle));
    }
    // Reports the angle found by the last iteration, so a row's speed can be read beside what it
    // detected.
    state.counters["angle"] = angle;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.rows.size()));
}

void BM_MeasureSkew(benchmark::State &state) {
    const BenchThreads threads(state.range(1));
    Page page(static_cast<int32_t>(state.range(0)));
    int32_t angle = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qx::MeasureSkew(&page.bitmap, &angle, 0, 100));
    state.counters["angle"] = angle;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.rows.size()));
}

// Times the rotation with the same angle and settings that Page uses to tilt its page.
void BM_TurnBitmap(benchmark::State &state) {
    const BenchThreads threads(state.range(1));
    Page page(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Zo_TurnBitmap(&page.bitmap, 150, 0, 0x00FFFFFF, 0, 100));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.rows.size()));
}

void BM_MemcpyPage(benchmark::State &state) {
    // The argument 0 means 8-bit gray, as for Page, and has to become a real depth before the size
    // is computed.
    const int32_t bits = state.range(0) == 0 ? 8 : static_cast<int32_t>(state.range(0));
    // Rounds each row up to a multiple of four bytes: at 1 bit, (2480 + 31) / 32 * 4 = 312 bytes
    // for 310 bytes of pixels.
    const size_t bytes = static_cast<size_t>((kWidth * bits + 31) / 32 * 4) * kHeight;
    // Both buffers are filled here, so their memory is already touched when timing starts.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_DeskewPage)->Apply([](auto *b) { threadArgs(b, {1, 0}); })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureSkew)->Apply([](auto *b) { threadArgs(b, {1, 0}); })->Unit(benchmark::kMillisecond);
// Three depths times four thread counts give twelve rows.
BENCHMARK(BM_TurnBitmap)->Apply([](auto *b) { threadArgs(b, {1, 0, 24}); })->Unit(benchmark::kMillisecond);
// Only the depth is passed, since the copy runs on the calling thread and never reads a second
// argument.
BENCHMARK(BM_MemcpyPage)->Arg(1)->Arg(0)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
