#!/usr/bin/env bash
# Where a whole batch's cycles go: `qximg batch --jobs 4 deskew + despeckle`
# over generated 300 dpi pages under `perf record` (sampled cycles, so the
# figures move with the machine's load), the shares by library and the top
# functions by own samples; also the page faults of the run. Unlike
# profile.sh it covers the jobs, the helper threads and the kernel.
# Usage: bench/files/perf.sh [BUILD] [TOP]. Environment: PAGES (default 48),
# ARGS (more batch options, e.g. "--threads 4").
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/files/sample_pages.sh
BUILD=${1:-build}
TOP=${2:-25}
PAGES=${PAGES:-48}
QX="$BUILD/tool/qximg"
command -v perf >/dev/null || { echo "perf.sh: needs perf (apt-get install linux-perf)" >&2; exit 1; }
dir=$(mktemp -d /tmp/qximg-perf-XXXXXX)
trap 'rm -rf "$dir"' EXIT
sample_pages "$QX" "$dir/in" "$PAGES"
perf stat -e page-faults,task-clock -o "$dir/stat" -- "$QX" batch --jobs 4 --output-dir "$dir/out" ${ARGS:-} \
  deskew + despeckle "$dir"/in/*.png >/dev/null 2>&1
grep -E "page-faults|task-clock" "$dir/stat"
rm -rf "$dir/out"
perf record -q -o "$dir/perf.data" -F 4000 -- "$QX" batch --jobs 4 --output-dir "$dir/out" ${ARGS:-} \
  deskew + despeckle "$dir"/in/*.png >/dev/null 2>&1
echo "== by library"
perf report -i "$dir/perf.data" --no-children --sort dso -g none --stdio 2>/dev/null | grep -E '^ +[0-9.]+%' | head -12
echo "== top $TOP functions"
perf report -i "$dir/perf.data" --no-children --sort dso,sym -g none --stdio 2>/dev/null | grep -E '^ +[0-9.]+%' |
  cut -c1-150 | head -n "$TOP"
