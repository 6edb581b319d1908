#!/usr/bin/env bash
# Sets up, builds the desktop program and starts it against the stand-in Resolve with the demo
# scenario (tests/fake_resolve/scenarios/demo.json), in a fresh application-data folder, so it
# can be tried without Resolve installed. Nothing leaves the machine.
#
#   ./scripts/run.sh               the program with the stand-in Resolve
#   ./scripts/run.sh --no-resolve  the program without it ("Resolve not Open")
#   ./scripts/run.sh --no-build    the program already built in the build folder, as it is
#
# The build folder is CORVANE_BUILD_DIR, else build/. With no display it runs on a virtual one
# (xvfb-run) and drives the program with xdotool: once Resolve's timelines are listed it saves
# a screenshot, clicks "Grab stills" and confirms the Reminder, waits for the grab's
# "Imported EDL ..." status, saves a second screenshot (the Timeline Edit List), switches to
# the Compare, Groups/Sets and IDT/Colour Management views with a screenshot of each (that of
# Groups/Sets once the colour groups are loaded), quits with Ctrl+Q and prints the last status
# line and the screenshots' paths. The exit status is the program's, or 1 when a step of the
# run did not come about in time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

with_resolve=1
build_first=1
for arg in "$@"; do
  case "$arg" in
    --no-resolve) with_resolve=0 ;;
    --no-build) build_first=0 ;;
    *) echo "usage: $0 [--no-resolve] [--no-build]" >&2; exit 2 ;;
  esac
done

build=${CORVANE_BUILD_DIR:-build}
[[ "$build" == /* ]] || build=$root/$build
if ((build_first)); then
  ./scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target corvane_velmora >/dev/null
fi
program=$build/src/corvane_velmora
if [[ ! -x "$program" ]]; then
  echo "run.sh: no program at $program" >&2
  exit 1
fi

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/corvane-run.XXXXXX")
mkdir -p "$run_dir/appdata" "$run_dir/screenshots"
export APPDATA=$run_dir/appdata
if ((with_resolve)); then
  # The stand-in is loaded as Resolve's scripting module through the embedded Python.
  export CORVANE_FORCE_PYTHONHOME=1
  export PYTHONPATH=$root/tests/fake_resolve
  export FAKE_RESOLVE_SCENARIO=$root/tests/fake_resolve/scenarios/demo.json
else
  unset FAKE_RESOLVE_SCENARIO PYTHONPATH CORVANE_FORCE_PYTHONHOME
fi

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$program"
fi

# ---- headless: the steps below run on the virtual display

# Where the program puts its screenshots (SIGUSR1) and its status lines ("status: ..." and
# "timelines: N" on standard output; see program.cpp).
export CORVANE_TEST_SCREENSHOT_DIR=$run_dir/screenshots
export CORVANE_TEST_PRINT_STATUS=1
export RUN_PROGRAM=$program RUN_OUTPUT=$run_dir/program-output.txt RUN_WITH_RESOLVE=$with_resolve
export RUN_KEPT=$run_dir/screenshots.txt  # the screenshots kept, in the order taken

# Places in the 1280 x 720 window: the toolbar's "Grab stills", the centred Reminder's "OK" and
# the toolbar's view buttons. The run.sh test notices when the layout moves them.
export RUN_GRAB_STILLS="52 67" RUN_REMINDER_OK="428 412"
export RUN_COMPARE="794 67" RUN_GROUPS_SETS="676 67" RUN_IDT="891 67"
# How long, in seconds, each step waits for what it leads to before the run is taken for stuck:
# a guard only, far beyond what a slow or loaded machine needs; a step that comes about ends
# its wait at once.
export RUN_GUARD=120

# Waits up to RUN_GUARD seconds for a line of the program's output matching the pattern $1;
# with $2, only among the lines after the first $2.
await_line() {
  local pattern=$1 tenths=$((RUN_GUARD * 10)) skip=${2:-0}
  for ((i = 0; i < tenths; ++i)); do
    tail -n "+$((skip + 1))" "$RUN_OUTPUT" 2>/dev/null | grep -Eq -- "$pattern" && return 0
    kill -0 "$RUN_PID" 2>/dev/null || break
    sleep 0.1
  done
  tail -n "+$((skip + 1))" "$RUN_OUTPUT" 2>/dev/null | grep -Eq -- "$pattern"
}

# Asks for the next frame's screenshot and waits for its file (the program numbers them from 1):
# a frame drawn after all that was sent before. With "keep" the file is one of the run's
# screenshots; otherwise it only marked the frame, and goes.
next_frame() {
  shots_taken=$((shots_taken + 1))
  local file=$CORVANE_TEST_SCREENSHOT_DIR/screenshot-$shots_taken.png
  kill -USR1 "$RUN_PID" 2>/dev/null || return 1
  for _ in $(seq $((RUN_GUARD * 10))); do
    if [[ -e "$file" ]]; then
      if [[ "${1:-}" == keep ]]; then echo "$file" >>"$RUN_KEPT"; else rm -f "$file"; fi
      return 0
    fi
    sleep 0.1
  done
  return 1
}

screenshot() {
  next_frame keep
}

# Two frames: one that has taken what was sent before, then one drawn after it. A wait in
# frames, not seconds, as a loaded machine draws fewer of them in a second.
settle() {
  next_frame && next_frame
}

click() {
  xdotool mousemove --sync $1 click 1
}

# The steps on the program's window; each prints what did not come about, if anything.
steps_with_resolve() {
  shots_taken=0
  await_line '^timelines: [1-9]' || { echo "Resolve's timelines were not listed"; return; }
  settle || { echo "no frame drew the timelines"; return; }
  screenshot || { echo "no first screenshot"; return; }
  click "$RUN_GRAB_STILLS"
  # The Reminder opens on the frame that takes the click and shows from its second one.
  settle && next_frame || { echo "no frame showed the Reminder"; return; }
  click "$RUN_REMINDER_OK"
  # The grab's last word: the import's outcome, or why the pipeline stopped.
  local grab_ended="^status: (Imported EDL '|Resolve pipeline failed|EDL import failed|Stills import)" grabbed
  await_line "$grab_ended" || echo "the grab did not end"
  grabbed=$(grep -Enm1 -- "$grab_ended" "$RUN_OUTPUT" | cut -d: -f1)
  settle || { echo "no frame uploaded the thumbnails"; return; }  # a frame uploads up to 24
  screenshot || { echo "no second screenshot"; return; }
  # Each of the other views in turn. Entering Compare and Groups/Sets each starts a colour-group
  # re-sync on a worker, and Groups/Sets draws its groups once one of them has ended after the
  # grab: the second lists the same groups as the first, which is not printed again, so it
  # waits for the first such line after the grab's.
  local n=3 view
  for view in "$RUN_COMPARE" "$RUN_GROUPS_SETS" "$RUN_IDT"; do
    click "$view"
    if [[ "$view" == "$RUN_GROUPS_SETS" ]]; then
      await_line '^(groups: [0-9]+|status: (Resolve color group load failed|Resolve group mapping failed))' \
        "${grabbed:-0}" || { echo "the colour groups were not loaded"; return; }
    fi
    settle || { echo "no frame drew view $n"; return; }
    screenshot || { echo "no screenshot $n"; return; }
    n=$((n + 1))
  done
}

steps_without_resolve() {
  shots_taken=0
  await_line '^status: Resolve timeline list failed' || echo "the timeline listing did not fail"
  settle && screenshot || echo "no screenshot"
}

drive() {
  set -uo pipefail
  "$RUN_PROGRAM" >"$RUN_OUTPUT" &
  RUN_PID=$!
  local failed window
  window=$(timeout "$RUN_GUARD" xdotool search --sync --onlyvisible --name '^Corvane' | head -n 1)
  if [[ -z "$window" ]]; then
    failed="the program's window did not appear"
  else
    xdotool windowfocus --sync "$window"
    if [[ "$RUN_WITH_RESOLVE" == 1 ]]; then
      failed=$(steps_with_resolve)
    else
      failed=$(steps_without_resolve)
    fi
  fi
  kill -0 "$RUN_PID" 2>/dev/null && xdotool key ctrl+q
  for _ in $(seq $((RUN_GUARD * 10))); do
    kill -0 "$RUN_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$RUN_PID" 2>/dev/null; then
    failed=${failed:-"the program did not quit on Ctrl+Q"}
    kill "$RUN_PID"
  fi
  wait "$RUN_PID"
  local status=$?
  if [[ -n "$failed" ]]; then
    echo "run.sh: ${failed//$'\n'/; }" >&2
    ((status != 0)) || status=1
  fi
  return "$status"
}

status=0
# xvfb-run is a POSIX shell script, which drops exported functions: the steps go as text.
steps=$(declare -f await_line next_frame screenshot settle click steps_with_resolve steps_without_resolve drive)
xvfb-run -a -s '-screen 0 1280x720x24' bash -c "$steps; drive" || status=$?
last=$(grep '^status: ' "$run_dir/program-output.txt" 2>/dev/null | tail -n 1 || true)
echo "Status: ${last#status: }"
if [[ -e "$RUN_KEPT" ]]; then
  while read -r shot; do echo "Screenshot: $shot"; done <"$RUN_KEPT"
fi
exit "$status"
