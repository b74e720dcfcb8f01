#!/usr/bin/env bash
# `make fuzz`: builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, writes their seed corpora,
# replays the saved reproducers of fuzz/regressions/<target> (those of faults
# still open wait in fuzz/regressions/open) and runs each target for
# FUZZ_SECONDS seconds (60 by default). Fails on any crash, leak, timeout or
# sanitizer report; findings are kept in build-fuzz/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQXIMG_FUZZ=ON -DQXIMG_SANITIZE=ON -DQXIMG_BUILD_BENCH=OFF -DQXIMG_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs" --target fuzz_operation fuzz_image_readers fuzz_make_seeds \
  fuzz_pdf_reader fuzz_pdf_seeds

work="$build/fuzz"
rm -rf "$work/seeds"
mkdir -p "$work/seeds/operation" "$work/seeds/image_readers" "$work/seeds/pdf_reader" "$work/findings" \
         "$work/corpus/operation" "$work/corpus/image_readers" "$work/corpus/pdf_reader"
"$work/fuzz_make_seeds" "$work/seeds/operation" "$work/seeds/image_readers"
"$work/fuzz_pdf_seeds" "$work/seeds/pdf_reader"

# Asking for more than 4.5 GB at once (more than any bitmap the tool accepts)
# or growing past 3 GB is a fault, whatever memory the machine has.
export ASAN_OPTIONS="max_allocation_size_mb=4500${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
limits=(-timeout=10 -rss_limit_mb=3000 -malloc_limit_mb=4500)

failed=()
# fuzz <target> <longest input>
fuzz() {
  local name=$1 longest=$2
  local bin="$work/fuzz_$name" log="$work/$name.log" saved="fuzz/regressions/$name"
  local corpora=("$work/corpus/$name" "$work/seeds/$name")
  if compgen -G "$saved/*" > /dev/null; then
    echo "fuzz: $name: replaying $(ls "$saved" | wc -l) saved reproducers"
    if ! "$bin" "${limits[@]}" "$saved"/* > "$log" 2>&1; then
      echo "fuzz: $name: a saved reproducer fails; see $log"
      tail -n 30 "$log"
      failed+=("$name")
      return
    fi
    corpora+=("$saved")
  fi
  echo "fuzz: $name: ${seconds}s"
  if "$bin" -max_total_time="$seconds" -max_len="$longest" "${limits[@]}" -print_final_stats=1 \
       -artifact_prefix="$work/findings/$name-" "${corpora[@]}" > "$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed "s/^/fuzz: $name: /"
  else
    echo "fuzz: $name: found a fault; input in $work/findings, log $log"
    grep -E -A 30 '^==[0-9]+==|^fuzz_[a-z_]+: |runtime error' "$log" | head -n 50
    failed+=("$name")
  fi
}

fuzz operation 4096
fuzz image_readers 8192
fuzz pdf_reader 16384

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: no faults"
