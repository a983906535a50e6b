#!/usr/bin/env bash
# The window's outer size on X, frame included, as the frame's extents give
# it: under Xvfb without a window manager (the frame is the client area);
# with _NET_FRAME_EXTENTS set by a window manager that does not announce
# them in _NET_SUPPORTED (Qt reads them only from one that does), also once
# the window is shown; and under openbox, when it is installed. The window
# asks for three quarters of the 1280x1024 screen: 960x768.
#   x11_frames_test.sh PROGRAM
set -euo pipefail
program=$1
for tool in Xvfb xwininfo xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "x11_frames: skipped: $tool is not installed"; exit 77; }
done
# shellcheck source=support/harness.sh
source "$(dirname "$0")/support/harness.sh"
fail() {
  echo "x11_frames: FAIL: $*" >&2
  cat "$work/tovik.log" >&2 || true
  exit 1
}
# shellcheck source=../scripts/xvfb.sh
source "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb "$work" 1280x1024x24 || exit 1
pids+=("$xvfb_pid")
export QT_QPA_PLATFORM=xcb
# Under the sanitizers: leaks in the libraries that a copy on a real
# display meets are not the program's.
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0
unset WAYLAND_DISPLAY

# The client area of the program's window, WIDTHxHEIGHT.
client() { xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'; }
# Starts the program with directories of its own; sets $window.
start() {
  local home=$work/$1
  mkdir -p "$home/config" "$home/state"
  mkdir -m 0700 "$home/run"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run \
    "$program" >"$work/tovik.log" 2>&1 &
  pids+=($!)
  wait_for 'window=$(xdotool search --onlyvisible --name "^Tovik" 2>/dev/null | head -n 1) && [ -n "$window" ]' ||
    fail "the window did not come up"
}
stop() { kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }

# No window manager: the frame is the client area.
start bare
wait_for '[ "$(client)" = 960x768 ]' || fail "without a window manager the window is $(client), not 960x768"
# A window manager that sets the extents without announcing them, after
# the window was shown: the outer size stays, the client area gives way.
xprop -id "$window" -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 4,4,24,4
wait_for '[ "$(client)" = 952x740 ]' ||
  fail "with a frame of 4,4,24,4 the client area is $(client), not 952x740"
stop
echo "x11_frames: without a window manager, and with extents set later"

if ! command -v openbox >/dev/null; then
  echo "x11_frames: openbox is not installed: its case is skipped"
  exit 0
fi
HOME=$work openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || fail "openbox did not start"
start openbox
# The client area and the frame's extents make the outer size.
outer() {
  local extents
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
  [ -n "$extents" ] || return 1
  IFS=, read -r left right top bottom <<<"$extents"
  IFS=x read -r width height <<<"$(client)"
  echo "$((width + left + right))x$((height + top + bottom))"
}
wait_for '[ "$(outer)" = 960x768 ]' || fail "under openbox the outer size is $(outer), not 960x768"
echo "x11_frames: under openbox"
