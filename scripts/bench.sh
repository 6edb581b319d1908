#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ (optimised build). Extra arguments go to
# each benchmark binary, e.g. --benchmark_filter=Edl.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build=${CORVANE_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
status=0
for b in "$build"/bench/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
