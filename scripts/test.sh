#!/usr/bin/env bash
# Set up, configure, build and run every test. The exit status is the tests'.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build=${CORVANE_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
# Each test's limit is its own (tests/CMakeLists.txt); this one only stands for a test that has
# none. Like those it guards against a hang and costs a passing run nothing.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
