#!/usr/bin/env bash
# The thread test and the kernel's own tests under ThreadSanitizer (clang):
# configures build-tsan, builds test_threads, test_kernel_core, the row
# bands' tests (the runner's and the neighbourhood filters') and the fault
# sweeps (every operation in bands) and runs them; any data race or other report stops the
# run and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TSAN_BUILD:-build-tsan}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQXIMG_TSAN=ON -DQXIMG_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target test_threads test_kernel_core test_frame test_sweeps \
  test_neighbourhood

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
"$build/tests/threads/test_threads" --gtest_repeat=3 --gtest_brief=1
"$build/tests/kernel/test_kernel_core" --gtest_brief=1
"$build/tests/frame/test_frame" --gtest_filter='Bands.*' --gtest_repeat=3 --gtest_brief=1
# Every operation on three threads in bands of four rows, under failing
# allocations and refusing callbacks.
"$build/tests/sweeps/test_sweeps" --gtest_brief=1
# The neighbourhood filters' halos and in-place windows on 1..5 threads
# against one (the other areas' bands are covered by the sweeps above, which
# keeps this build small).
"$build/tests/neighbourhood/test_neighbourhood" --gtest_filter='*FilterBands.*' --gtest_brief=1
echo "tsan: no reports"
