#!/usr/bin/env bash
# Sets up, builds the desktop program and starts it against the stand-in Resolve, in a fresh
# application-data folder, so it can be tried without Resolve installed. Nothing leaves the
# machine.
#
#   ./scripts/run.sh               the program with the stand-in Resolve
#   ./scripts/run.sh --no-resolve  the program without it ("Resolve not Open")
#
# With no display it runs on a virtual one, saves a screenshot once the first timeline listing
# has arrived, quits and prints the screenshot's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

with_resolve=1
for arg in "$@"; do
  case "$arg" in
    --no-resolve) with_resolve=0 ;;
    *) echo "usage: $0 [--no-resolve]" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh
build=${CORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target corvane_velmora >/dev/null
program=$root/$build/src/corvane_velmora

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/corvane-run.XXXXXX")
mkdir -p "$run_dir/appdata" "$run_dir/screenshots"
export APPDATA=$run_dir/appdata
if ((with_resolve)); then
  # The stand-in is loaded as Resolve's scripting module through the embedded Python.
  export CORVANE_FORCE_PYTHONHOME=1
  export PYTHONPATH=$root/tests/fake_resolve
  export FAKE_RESOLVE_SCENARIO=$root/tests/fake_resolve/scenarios/basic.json
else
  unset FAKE_RESOLVE_SCENARIO PYTHONPATH CORVANE_FORCE_PYTHONHOME
fi

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$program"
fi

export CORVANE_TEST_SCREENSHOT_DIR=$run_dir/screenshots
export RUN_PROGRAM=$program
xvfb-run -a -s '-screen 0 1280x720x24' bash -c '
  set -euo pipefail
  "$RUN_PROGRAM" &
  pid=$!
  window=$(xdotool search --sync --name "Corvane" | head -n 1)
  xdotool windowfocus --sync "$window"
  sleep 4  # the first timeline listing starts the embedded Python
  kill -USR1 "$pid"
  for _ in $(seq 100); do [[ -e "$CORVANE_TEST_SCREENSHOT_DIR/screenshot-1.png" ]] && break; sleep 0.1; done
  xdotool key ctrl+q
  wait "$pid"
'
echo "Screenshot: $run_dir/screenshots/screenshot-1.png"
