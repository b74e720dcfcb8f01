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
cmake --build "$build" -j "$jobs" --target fuzz_operation fuzz_cleanup fuzz_image_readers fuzz_make_seeds \
  fuzz_pdf_reader fuzz_pdf_seeds

work="$build/fuzz"
rm -rf "$work/seeds"
mkdir -p "$work/seeds/operation" "$work/seeds/image_readers" "$work/seeds/pdf_reader" "$work/seeds/cleanup" \
         "$work/findings" "$work/corpus/operation" "$work/corpus/image_readers" "$work/corpus/pdf_reader" \
         "$work/corpus/cleanup"
"$work/fuzz_make_seeds" "$work/seeds/operation" "$work/seeds/image_readers"
"$work/fuzz_pdf_seeds" "$work/seeds/pdf_reader"
# Clean-up seeds (layout in fuzz/fuzz_cleanup.cpp): a 256 x 256 gray page of
# sloping lines measured and straightened; gray binarized by Sauvola, turned
# and flipped; 24-bit cropped with a refusing callback, border and bounds;
# a 4-bit palette bitmap turned with allocations failing.
seed() { printf "$2" > "$work/seeds/cleanup/$1"; }
seed skew-page '\x01\x3f\x3f\x08\x18\x00\x00\x03\x05\x0b\x00\x00\x01\x00\x00\x00\x00\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00'
seed gray-sauvola-turn '\x02\x27\x1d\x08\x02\x00\x00\x00\x11\x22\x33\x44\x01\x02\x03\x25\x1c\x02\x01\x00\x00\x00\x00\x02\x00\x00\x00\x05\x03\x54\x01\x07\x01\x00\x00\x00\x00\x01\x08\x01\x00\x00\x00\x01'
seed rgb-crop-border '\x02\x13\x08\x0a\x01\x00\x00\x02\x06\x10\xf0\x80\x00\xff\x40\x03\x80\x07\x00\x00\x00\x04\x02\x03\x00\x05\x00\x00\x00\x00\x02\x01\x11\x05\x06\x01\x00\x00\x00\x00\x64\x03\xf4\x01\x05\x01\x00\x00\x00\x00\x20'
seed palette-turn-failing '\x00\x0c\x06\x03\x00\x02\x00\x10\x20\x30\x00\xe0\xd0\xc0\x00\x00\x09\x08\x07\x06\x02\x01\x00\x02\x00\x05\x00\x06\x00\x07\x00\x01\x00\x00\x00\x03'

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
fuzz cleanup 4096
fuzz image_readers 8192
fuzz pdf_reader 16384

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: no faults"
