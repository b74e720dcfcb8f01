#!/usr/bin/env bash
# Where the time of one page goes: `qximg batch --jobs 1 deskew + despeckle`
# on one generated 300 dpi page under valgrind's callgrind (instruction
# counts, so the figures do not depend on the machine's load), for G4 TIFF,
# JPEG and PNG output; prints the top functions by own cost and the file
# writers' inclusive share. Usage: bench/files/profile.sh [BUILD] [TOP].
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
TOP=${2:-15}
QX="$BUILD/tool/qximg"
command -v valgrind >/dev/null || { echo "profile.sh: needs valgrind (apt-get install valgrind)" >&2; exit 1; }
dir=$(mktemp -d /tmp/qximg-profile-XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$QX" sample page "$dir/page.png" --angle 150 >/dev/null
# Function names without their argument lists, libraries without their folders.
short() { sed -E 's/\(([^()]|\([^()]*\))*\) \[/ [/; s/\[[^]]*\/([^/]+\/[^/]+)\]$/[\1]/' | cut -c1-140; }
for format in tif jpg png; do
  valgrind --tool=callgrind --callgrind-out-file="$dir/$format.out" \
    "$QX" batch --jobs 1 --format "$format" --output-dir "$dir/out-$format" deskew + despeckle "$dir/page.png" \
    >/dev/null 2>&1
  echo "== $format output: top $TOP by own instructions"
  callgrind_annotate "$dir/$format.out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | short | head -n "$((TOP + 1))" || true
  echo "-- inclusive"
  callgrind_annotate --inclusive=yes "$dir/$format.out" 2>/dev/null |
    grep -E "qxtool::(readPages|writePages|runStep)|Zo_StraightenBitmap|Zo_DespeckleBitmap" | short | head -8 || true
done
