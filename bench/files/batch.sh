#!/usr/bin/env bash
# `qximg batch --jobs 4 deskew + despeckle` over generated 300 dpi pages, as
# a user runs it: pages per second and bytes written for PNG output at each
# --compression level, for G4 TIFF and JPEG output, and with the four jobs
# on one thread each (--threads 4) instead of their share of every
# processor. Each time is the best of RUNS runs. Usage:
# bench/files/batch.sh [BUILD] (default build).
# With several builds (bench/files/batch.sh build ../other/build ...), the
# default command line only (PNG output, the default level), the builds
# taking turns run by run, so that the machine's load falls on them alike;
# each line also gives the CPU time per page (user + system, best run).
# Environment: PAGES (default 48), RUNS (default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/files/sample_pages.sh
BUILDS=("${@:-build}")
PAGES=${PAGES:-48}
RUNS=${RUNS:-5}
for b in "${BUILDS[@]}"; do
  [ -x "$b/tool/qximg" ] || { echo "batch.sh: $b/tool/qximg is missing; run make build" >&2; exit 1; }
done
QX="${BUILDS[0]}/tool/qximg"
dir=$(mktemp -d /tmp/qximg-batch-XXXXXX)
trap 'rm -rf "$dir"' EXIT
sample_pages "$QX" "$dir/in" "$PAGES"

# One run of one build: sets ms (wall) and cpu (user + system, ms).
once() {
  local qx=$1; shift
  rm -rf "$dir/out"
  local t0 t1 before after
  before=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  t0=$(date +%s%N)
  "$qx" batch --jobs 4 --output-dir "$dir/out" "$@" deskew + despeckle "$dir"/in/*.png >/dev/null 2>&1
  t1=$(date +%s%N)
  after=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  ms=$(( (t1 - t0) / 1000000 ))
  cpu=$(( (after - before) * 1000 / $(getconf CLK_TCK) ))
}

# One configuration: the best wall time of RUNS runs, pages per second, output bytes.
run() {
  local label=$1; shift
  local best=""
  for _ in $(seq 1 "$RUNS"); do
    once "$QX" "$@"
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  local bytes
  bytes=$(du -sb "$dir/out" | cut -f1)
  awk -v l="$label" -v ms="$best" -v n="$PAGES" -v b="$bytes" \
    'BEGIN { printf "%-26s %8d ms %8.1f pages/s %10d bytes\n", l, ms, n * 1000 / ms, b }'
}

echo "batch --jobs 4 deskew + despeckle, $PAGES pages of 2480 x 3508 (1 bit), best of $RUNS," \
  "$(nproc) processors"
if [ "${#BUILDS[@]}" -gt 1 ]; then
  declare -A best bestCpu
  for _ in $(seq 1 "$RUNS"); do
    for b in "${BUILDS[@]}"; do
      once "$b/tool/qximg"
      if [ -z "${best[$b]:-}" ] || [ "$ms" -lt "${best[$b]}" ]; then best[$b]=$ms; fi
      if [ -z "${bestCpu[$b]:-}" ] || [ "$cpu" -lt "${bestCpu[$b]}" ]; then bestCpu[$b]=$cpu; fi
    done
  done
  for b in "${BUILDS[@]}"; do
    awk -v l="$b" -v ms="${best[$b]}" -v c="${bestCpu[$b]}" -v n="$PAGES" \
      'BEGIN { printf "%-40s %8d ms %8.1f pages/s %8.2f ms CPU a page\n", l, ms, n * 1000 / ms, c / n }'
  done
  exit 0
fi
for level in 1 4 5 6 9; do run "png --compression $level" --compression "$level"; done
run "png, --threads 4" --threads 4
run "tif (G4)" --format tif
run "jpg" --format jpg
