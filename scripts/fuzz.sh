#!/usr/bin/env bash
# Builds every libFuzzer target under fuzz/ with clang, ASan and UBSan, and runs each for
# the given number of seconds (default 60). Fails when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
./scripts/setup.sh

build=${CORVANE_FUZZ_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
status=0
for f in "$build"/fuzz/fuzz_*; do
  [[ -x "$f" ]] || continue
  name=$(basename "$f")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "fuzz/seeds/${name#fuzz_}" ]] && seeds=("fuzz/seeds/${name#fuzz_}")
  echo "== $name (${seconds}s)"
  if ! "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$build/fuzz-$name-" "$corpus" "${seeds[@]}" 2>"$build/$name.log"; then
    echo "$name: FAILED (see $build/$name.log)"
    tail -n 40 "$build/$name.log"
    status=1
  else
    tail -n 1 "$build/$name.log"
  fi
done
exit $status
