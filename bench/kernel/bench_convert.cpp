// Row conversion and colour matching on rows of 4096 pixels: the pairs the
// row processor and plane operations use, fast beside plain. Times include
// restoring the input row (a memcpy) every iteration.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "convert/convert_plain.h"
#include "qxkrn.h"

namespace {

// Measures how many pixels per second the kernel converts between row formats and matches to a
// palette. Each conversion pair is registered twice through one macro, and both variants run the
// same loop in convert on identical data, so their rates differ only by the routine called. The
// matching benchmarks set up a work descriptor, choose the target depth, begin the match, and only
// then feed rows; the last benchmark times the begin step by itself.
constexpr int32_t kWidth = 4096;

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Smooth colours with a little noise, like a photograph's row.
std::vector<uint8_t> photoRow(int32_t width, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t x = 0; x < width; ++x) {
        // Ranges from -3 to 3, and one value is shared by the three samples of a pixel.
        const int noise = static_cast<int>(rng() % 7) - 3;
        // Three slow ramps: the first climbs 0 to 255 once over 4096 pixels, the second is a
        // sawtooth from 128 to 191, the third falls from 255 to 51. At x = 100 with noise 2 they
        // give 8, 144 and 252. The clamp stops -3 at the left edge from wrapping round to 253.
        row[3 * x] = static_cast<uint8_t>(std::clamp(x / 16 % 256 + noise, 0, 255));
        row[3 * x + 1] = static_cast<uint8_t>(std::clamp(128 + (x / 7 % 64) + noise, 0, 255));
        row[3 * x + 2] = static_cast<uint8_t>(std::clamp(255 - x / 20 % 256 + noise, 0, 255));
    }
    return row;
}

// A form is its number of bits per pixel, except 0, which is gray at 8 bits. Eight spare bytes
// follow the pixels: form 1 needs 512 + 8 = 520 bytes, form 24 needs 12296.
size_t bytesOf(int form) { return static_cast<size_t>(kWidth) * (form == 0 ? 8 : form) / 8 + 8; }

void convert(benchmark::State &state, int in, int out, int orderIn, int orderOut, bool plain) {
    const std::vector<uint8_t> entries = randomBytes(1024, 1);
    // Source and row in one block, 1 KiB off a multiple of 4 KiB apart, so
    // that restoring the row is not slowed by 4K aliasing.
    const size_t inBytes = bytesOf(in);
    // For 24-bit input, 12296 rounds up to 16384 and the gap is 17408. It always exceeds inBytes,
    // so the copy below never overlaps its source.
    const size_t gap = (inBytes + 4095) / 4096 * 4096 + 1024;
    // The conversion works in place, so the row must hold the larger of the two formats: 1-bit to
    // 24-bit grows from 512 to 12288 bytes.
    std::vector<uint8_t> block = randomBytes(gap + std::max(inBytes, bytesOf(out)), 2);
    const uint8_t *source = block.data();
    uint8_t *row = block.data() + gap;
    const qxk::ConvertArgs args{in, out, orderIn, orderOut, entries.data(), entries.data()};
    for (auto _ : state) {
        // The previous iteration left converted pixels here; without this copy the next one would
        // read them as input format.
        std::memcpy(row, source, inBytes);
        if (plain) {
            qxk::convertRowPlain(row, kWidth, args);
        } else {
            Zo_ConvertRowFormat(row, kWidth, in, out, orderIn, orderOut, entries.data(),
                                entries.data());
        }
        benchmark::DoNotOptimize(row);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

// Arguments after the name are the input form, output form, input order and output order. The last
// line has no semicolon, because each use supplies it.
#define QX_PAIR(name, in, out, oi, oo)                               \
    BENCHMARK_CAPTURE(convert, name##_fast, in, out, oi, oo, false); \
    BENCHMARK_CAPTURE(convert, name##_plain, in, out, oi, oo, true)

QX_PAIR(swap24, 24, 24, 0, 1);
QX_PAIR(bgr32_to_24, 32, 24, 1, 1);
QX_PAIR(bgr24_to_32, 24, 32, 1, 1);
QX_PAIR(bgr24_to_gray, 24, 0, 1, 1);
QX_PAIR(gray_to_bgr24, 0, 24, 1, 1);
QX_PAIR(index8_to_bgr24, 8, 24, 1, 1);
QX_PAIR(index8_to_gray, 8, 0, 1, 1);
QX_PAIR(index4_to_bgr24, 4, 24, 1, 1);
QX_PAIR(index1_to_bgr24, 1, 24, 1, 1);
QX_PAIR(index1_to_gray, 1, 0, 1, 1);
QX_PAIR(word16_to_bgr24, 16, 24, 1, 1);
QX_PAIR(bgr24_to_word16, 24, 16, 1, 1);
QX_PAIR(bgr24_to_index8, 24, 8, 1, 1);

void match(benchmark::State &state, int workBits, int depth, bool photo) {
    const std::vector<uint8_t> entries = randomBytes(1024, 3);
    BitmapDescriptor work{};
    Zo_InitBitmapDescriptor(&work, kWidth, 1, workBits);
    Zo_SetColorMatchTarget(&work, depth);
    Zo_BeginColorMatch(&work, entries.data(), 256);
    // 24-bit work takes three bytes per pixel, other depths one; `photo` has an effect only at 24
    // bits.
    const std::vector<uint8_t> in = workBits == 24
                                        ? (photo ? photoRow(kWidth, 4) : randomBytes(kWidth * 3, 4))
                                        : randomBytes(kWidth, 4);
    std::vector<uint8_t> out(kWidth);
    for (auto _ : state) {
        Zo_MatchColorRow(&work, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Zo_EndColorMatch(&work);
    state.SetItemsProcessed(state.iterations() * kWidth);
}

BENCHMARK_CAPTURE(match, gray_to_index8, 8, 8, false);
BENCHMARK_CAPTURE(match, gray_to_index4, 8, 4, false);
BENCHMARK_CAPTURE(match, photo_to_index8, 24, 8, true);
BENCHMARK_CAPTURE(match, photo_to_index4, 24, 4, true);
// Same depths as photo_to_index8 but on random pixels, so the two together show how much the
// content matters.
BENCHMARK_CAPTURE(match, noise_to_index8, 24, 8, false);

// The search alone: a new match per iteration on rows without repeats.
void beginColour(benchmark::State &state) {
    const std::vector<uint8_t> entries = randomBytes(1024, 3);
    BitmapDescriptor work{};
    Zo_InitBitmapDescriptor(&work, kWidth, 1, 8);
    Zo_SetColorMatchTarget(&work, 8);
    for (auto _ : state) {
        Zo_BeginColorMatch(&work, entries.data(), 256);  // 256 searches for the gray table
    }
    Zo_EndColorMatch(&work);
    // An item here is one search, 256 to a begin, not a pixel as in the benchmarks above.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(beginColour);

}  // namespace

BENCHMARK_MAIN();
