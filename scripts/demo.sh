#!/usr/bin/env bash
# The main job: the command-line tool on a generated scanned page when it is
# built, else the small example program over the row processor. With the
# shared sample scans beside the repository (../shared/data, or
# QXIMG_DATA_DIR), also a real scan before and after `qximg clean`.
set -euo pipefail
build=${1:-build}
out=${2:-out}
if [ ! -x "$build/tool/qximg" ] || [ ! -x scripts/demo_tool.sh ]; then
  exec "$build/examples/row_processor_demo"
fi
scripts/demo_tool.sh "$build" "$out"

tool="$build/tool/qximg"
scan="${QXIMG_DATA_DIR:-../shared/data}/leptonica_feyn.tif"
if [ ! -r "$scan" ] || "$tool" clean --help | grep -q "not available"; then
  exit 0
fi
echo
echo "A real scan (300 dpi magazine page, black scanner edges, lines falling 0.9 degrees):"
"$tool" convert "$scan" "$out/scan-before.png" --quiet
"$tool" deskew --measure --fine "$scan" | sed 's/^/  before: /'
"$tool" clean "$scan" "$out/scan-after.png" --quiet | sed 's/; /\n  /g; s/^clean: /  /'
"$tool" deskew --measure --fine "$out/scan-after.png" | sed 's/^/  after:  /'
# The lower right corner, where the edge was, at full size.
"$tool" crop 1528,2300,1000,1000 "$out/scan-before.png" "$out/scan-corner-before.png" --quiet
"$tool" crop 1528,2300,1000,1000 "$out/scan-after.png" "$out/scan-corner-after.png" --quiet
echo "  pictures: $out/scan-before.png $out/scan-after.png (the corner: $out/scan-corner-before.png,"
echo "            $out/scan-corner-after.png)"
echo "The same on your own scan: $tool clean SCAN.tif SCAN-clean.tif (--dry-run to see the steps first)"
