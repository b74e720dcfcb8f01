// The kernel's colour-space conversions of rows: code 0 to each code and
// back on 4096-pixel rows of random colours, beside memcpy of the same
// bytes. Reports bytes of blue-green-red pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qxkrn.h"

namespace {

// Pixels per row. A blue-green-red row takes 3 * 4096 = 12288 bytes, and the buffer for any other
// code takes 4 * 4096 = 16384, room for up to four bytes a pixel.
constexpr int32_t kRow = 4096;

std::vector<uint8_t> randomRow(size_t bytes) {
    // The fixed seed gives the same bytes on every run, so timings of different codes rest on the
    // same input.
    std::mt19937 rng(9);
    std::vector<uint8_t> v(bytes);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

void convertFromBgr(benchmark::State &state) {
    const int32_t code = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> in = randomRow(3 * kRow);
    std::vector<uint8_t> out(4 * kRow);
    for (auto _ : state) {
        Zo_ConvertRowColorSpace(in.data(), out.data(), kRow, 0, code);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 3 * kRow);
}

void convertToBgr(benchmark::State &state) {
    const int32_t code = static_cast<int32_t>(state.range(0));
    // Four independent random bytes a pixel, not the result of a forward conversion, so byte
    // combinations that no colour converts to may occur.
    const std::vector<uint8_t> in = randomRow(4 * kRow);
    std::vector<uint8_t> out(3 * kRow);
    for (auto _ : state) {
        Zo_ConvertRowColorSpace(in.data(), out.data(), kRow, code, 0);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the three-byte side although the input buffer is four bytes wide, which keeps both
    // directions comparable with copyRow.
    state.SetBytesProcessed(state.iterations() * 3 * kRow);
}

void copyRow(benchmark::State &state) {
    const std::vector<uint8_t> in = randomRow(3 * kRow);
    std::vector<uint8_t> out(3 * kRow);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 3 * kRow);
}

BENCHMARK(convertFromBgr)->ArgName("code")->Arg(2)->Arg(3)->Arg(4)->Arg(6);
BENCHMARK(convertToBgr)->ArgName("code")->Arg(2)->Arg(3)->Arg(4)->Arg(6);
BENCHMARK(copyRow);

}  // namespace
