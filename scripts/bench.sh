#!/usr/bin/env bash
# Side-by-side benchmark: installs OpenCV, libvips and Leptonica when they are
# missing, builds qximg_compare in the build tree and runs it once. Arguments
# go to the program (--quick, --json, --runs N, --filter TEXT[,TEXT...],
# --size 1m|thin|tall|16m|64m|all[,...], --threads, --threads-only); `make
# bench` gives --size all --threads. JOBS limits the parallel build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}

scripts/setup.sh libopencv-dev libvips-dev libleptonica-dev >&2
# Configure again so that peers installed just now are found; build output
# goes to stderr so that --json leaves stdout to the results.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$BUILD" --target qximg_compare -j "${JOBS:-$(nproc)}" >&2
exec "$BUILD/bench/compare/qximg_compare" "$@"
