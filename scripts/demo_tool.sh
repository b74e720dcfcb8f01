#!/usr/bin/env bash
# The main job with the command-line tool: a generated scanned page (300 dpi
# A4, text lines tilted by a known angle, sprinkled with specks) is
# deskewed and despeckled in one pipeline; the measured angle is printed
# beside the known one with the time taken. Usage: demo_tool.sh BUILD [OUTDIR]
set -euo pipefail
build=${1:-build}
out=${2:-out}
tool="$build/tool/qximg"
known=150

if "$tool" deskew --help | grep -q "not available"; then
  echo "demo: this build has no deskew yet; try: $tool despeckle IN OUT" >&2
  exit 1
fi

mkdir -p "$out"
"$tool" sample page "$out/page.png" --angle "$known" --specks 3000 --seed 1 --quiet >/dev/null

black() { "$tool" histogram "$1" --quiet | awk '$1 == 0 { print $2 }'; }

start=$(date +%s%N)
report=$("$tool" deskew + despeckle "$out/page.png" "$out/page-clean.png" --quiet)
end=$(date +%s%N)
measured=$(printf '%s\n' "$report" | sed -n 's/.*(\(-\{0,1\}[0-9][0-9]*\) hundredths).*/\1/p')

printf 'page            %s (2480 x 3508, 1-bit, lines rising by 1.50 degrees)\n' "$out/page.png"
printf 'known angle     %s hundredths of a degree\n' "$known"
printf 'measured angle  %s hundredths (deskew measures in steps of one row in 128, about 45)\n' "$measured"
printf 'time            %d ms for deskew + despeckle, file reading and writing included\n' \
  $(( (end - start) / 1000000 ))
printf 'black pixels    %s before, %s after\n' "$(black "$out/page.png")" "$(black "$out/page-clean.png")"
printf 'result          %s\n' "$out/page-clean.png"
# The same page as a PDF (1-bit, CCITT G4).
"$tool" convert "$out/page-clean.png" "$out/page-clean.pdf" --quiet
printf 'as PDF          %s\n\n' "$out/page-clean.pdf"
echo "The same on your own scan (PNG, TIFF, JPEG or PNM; the output's extension picks its format):"
echo "  $tool deskew + despeckle SCAN.tif SCAN-clean.tif"
echo "  $tool --help    (every operation, its arguments and their ranges)"
