// Entry point of the area benchmark executable.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
