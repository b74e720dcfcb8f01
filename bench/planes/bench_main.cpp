// Entry point of the colour-plane benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
