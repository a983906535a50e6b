#!/usr/bin/env bash
# The real window on Wayland: sway headless (pixman, no input devices) as an
# ordinary user, the program on Qt's wayland platform, keys from wtype, the
# window tree from swaymsg, pictures from grim, the clipboard through
# wl-clipboard. Cases: start and size; a hand-off while another program's
# window is in front, with a launcher's token and without one; the
# clipboard both ways; typing with pauses while a box comes up from a
# hand-off. sway refuses to run as root: run as root, the test runs itself
# as the user tovik-test, made when missing. Skipped (exit status 77) only
# where sway cannot run at all.
#   wayland_test.sh PROGRAM ACTIVATION_TOKEN_HELPER
set -euo pipefail
skipped=77
user=tovik-test
if [ "$(id -u)" -eq 0 ]; then
  id "$user" >/dev/null 2>&1 ||
    useradd --system --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin "$user"
  # The build may be in a directory the user cannot reach: the two
  # programs and the scripts go into one the user can.
  bin=$(mktemp -d)
  trap 'rm -rf "$bin"' EXIT
  cp "$1" "$2" "$0" "$(dirname "$0")/lsan.supp" "$bin/"
  mkdir "$bin/support"
  cp "$(dirname "$0")/support/harness.sh" "$bin/support/"
  chmod -R a+rX "$bin"
  status=0
  runuser -u "$user" -- "$bin/$(basename "$0")" "$bin/$(basename "$1")" "$bin/$(basename "$2")" ||
    status=$?
  exit "$status"
fi
program=$1
token_helper=$2
# Under the sanitizers: leaks of the libraries under Qt are not the program's.
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0
for tool in sway swaymsg wtype grim wl-copy wl-paste foot python3; do
  command -v "$tool" >/dev/null || { echo "wayland: skipped: $tool is not installed"; exit $skipped; }
done
# shellcheck source=support/harness.sh
source "$(dirname "$0")/support/harness.sh"
# The test's user may not enter the directory the test was started in (the
# build tree of another user): what it starts runs in the work directory.
cd "$work"

fail() {
  echo "wayland: FAIL: $*" >&2
  echo "--- window tree:" >&2
  tree >&2 || true
  echo "--- sway's log (last lines):" >&2
  tail -n 20 "$work/sway.log" >&2 || true
  echo "--- the program's output:" >&2
  cat "$work/tovik.log" >&2 || true
  if [ -s "$work/foot.log" ]; then
    echo "--- the terminal's output:" >&2
    cat "$work/foot.log" >&2
  fi
  exit 1
}
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID
app=io.github.tovik.tovik
cat >"$work/sway.config" <<EOF
output HEADLESS-1 resolution 1280x1024
xwayland disable
focus_on_window_activation focus
for_window [app_id="$app"] floating enable
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
wait_for 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1 && [ -S "$XDG_RUNTIME_DIR/wayland-1" ]' || {
  if kill -0 "${pids[0]}" 2>/dev/null; then fail "sway did not start"; fi
  echo "wayland: skipped: sway cannot run here:"
  tail -n 5 "$work/sway.log"
  exit $skipped
}
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
export SWAYSOCK WAYLAND_DISPLAY=wayland-1 QT_QPA_PLATFORM=wayland

# The windows, one a line: app id, focused, urgent, floating, width x height.
tree() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node, floating):
    if node.get("app_id"):
        g = node["geometry"]
        print(node["app_id"], node["focused"], node["urgent"], floating,
              "%dx%d" % (g["width"], g["height"]))
    for child in node.get("nodes", []):
        walk(child, floating)
    for child in node.get("floating_nodes", []):
        walk(child, True)
walk(json.load(sys.stdin), False)'
}
window() { tree | awk -v id="$1" '$1 == id'; }
focused() { [ "$(window "$1" | cut -d' ' -f2)" = True ]; }
# Keys into the focused window. wtype may lose the first key of a call
# while the compositor takes its key map: a Shift goes first.
keys() { wtype -k Shift_L "$@"; }
# The file's bytes once they are `want`.
file_is() { [ "$(cat "$1")" = "$2" ]; }

printf 'first line\n' >"$work/a.txt"
"$program" "$work/a.txt" >"$work/tovik.log" 2>&1 &
pids+=($!)

# Start and size: the window asks for three quarters of the screen, and
# the compositor, which places it, gives it that size.
wait_for 'focused $app' || fail "the window did not come up focused"
wait_for '[ "$(window $app | cut -d" " -f5)" = 960x768 ]' || fail "the window is not 960x768"
grim "$work/start.png" || fail "grim took no picture"
[ -s "$work/start.png" ] || fail "the picture is empty"

# A hand-off while another program's window is in front: the second copy's
# activation token brings the window forward. This comes before any key
# reached the window, which therefore has no input of its own to ask with.
swaymsg "[app_id=$app] floating disable" >/dev/null
swaymsg layout tabbed >/dev/null
# foot runs a command of its own, not the user's shell: the test's user
# has none (nologin), and foot would close at once.
foot sleep 600 >"$work/foot.log" 2>&1 &
pids+=($!)
wait_for 'focused foot' || fail "foot did not come up in front"
printf 'handed over\n' >"$work/b.txt"
token=$("$token_helper") || fail "the compositor gave no activation token"
XDG_ACTIVATION_TOKEN=$token "$program" "$work/b.txt" || fail "the hand-off failed"
wait_for 'focused $app' || fail "the hand-off with a token left the window behind"
echo "wayland: a hand-off with a token brings the window forward"

# The clipboard, both ways: text copied by another program is pasted into
# the document, and the document's text reaches another program.
printf 'from outside' | wl-copy
keys -M ctrl -k End -m ctrl -M ctrl v -m ctrl -M alt f -m alt s
wait_for 'file_is "$work/b.txt" "handed over
from outside"' || fail "the text copied outside was not pasted: $(cat "$work/b.txt")"
keys -M ctrl a -m ctrl -M ctrl c -m ctrl
wait_for '[ "$(wl-paste --no-newline 2>/dev/null)" = "handed over
from outside" ]' || fail "the document's text did not reach the clipboard: $(wl-paste)"
echo "wayland: the clipboard works both ways"

# A hand-off without a token while another program's window is in front:
# the window asks for attention, which sway shows, as it does by default,
# by marking it urgent.
swaymsg focus_on_window_activation urgent >/dev/null
swaymsg "[app_id=foot] focus" >/dev/null
wait_for 'focused foot' || fail "foot did not come to the front"
printf 'third\n' >"$work/c.txt"
"$program" "$work/c.txt" || fail "the hand-off without a token failed"
wait_for '[ "$(window $app | cut -d" " -f3)" = True ] || focused $app' ||
  fail "the hand-off without a token neither brought the window forward nor asked for attention"
echo "wayland: a hand-off without a token asks for attention"

# Typing while a hand-off brings a box ("File ... not found."), then a
# pause: the box answers to a key after the pause (Escape), and every key
# typed reaches the document in order.
swaymsg "[app_id=$app] focus" >/dev/null
wait_for 'focused $app' || fail "the window did not take the focus back"
keys -M ctrl -k End -m ctrl
wtype -d 60 -k Shift_L "one two three four five" &
burst=$!
sleep 0.4
"$program" "$work/missing.txt" || fail "the hand-off of a missing file failed"
wait "$burst"
# The box is there once typing has paused, and has the keyboard.
wait_for '[ "$(window $app | sed -n 2p | cut -d" " -f2)" = True ]' ||
  fail "no box came up with the keyboard after the typing paused"
keys -k Escape
wait_for '[ "$(window $app | wc -l)" -eq 1 ]' || fail "the box was not answered by Escape after a pause"
keys " six" -M alt f -m alt s
wait_for 'file_is "$work/c.txt" "third
one two three four five six"' || fail "keys typed around the box were lost: $(cat "$work/c.txt")"
echo "wayland: typing with pauses while a box comes up loses no key"
