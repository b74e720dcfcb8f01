#!/usr/bin/env bash
# The main job: the command-line tool on a generated scanned page when it is
# built, else the small example program over the row processor.
set -euo pipefail
build=${1:-build}
if [ -x "$build/tool/qximg" ] && [ -x scripts/demo_tool.sh ]; then
  exec scripts/demo_tool.sh "$build"
fi
exec "$build/examples/row_processor_demo"
