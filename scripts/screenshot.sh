#!/usr/bin/env bash
# Makes docs/screenshot.png and docs/screenshot-dark.png from real runs of
# the editor under Xvfb on a 1024x768 screen, with two documents open, the
# second with a line typed into it (its tab marked as changed): once with
# Qt's own colours, once under a dark desktop palette (a qt6ct colour
# scheme, as a desktop that sets one gives it to every Qt program).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root="$here/.."
binary="$root/${TOVIK_BUILD_DIR:-build}/tovik"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

source "$here/xvfb.sh"
start_xvfb "$work"
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
title=$("$binary" --version) # the window's caption

cat > "$work/notes.txt" <<'TEXT'
Tovik keeps up to twenty plain-text documents open, one per tab.

- New, Open, Save, Save As, Close, Close All and Print on the toolbar
- Find and Replace in the Edit menu
- Word wrap and the print dialog switch on the right
- The four most recent files at the end of the File menu

Files are read and written byte for byte: line ends, encodings and
NUL bytes come back exactly as they were.
TEXT
printf 'First line\r\nSecond line\r\n' > "$work/todo.txt"

# Runs a copy with its own settings and runtime directories, opens both
# files in it, types a line at the end of the second, saves what the window
# shows as $1 and ends the copy (killed: it would ask about the change).
shoot() {
  local output=$1 run="$work/run-$2"
  mkdir -p "$run/config" "$run/runtime" && chmod 700 "$run/runtime"
  [ -n "${3:-}" ] && cp -r "$3" "$run/config/"
  local places=(XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" XDG_STATE_HOME="$run/state")
  env "${places[@]}" "$binary" "$work/todo.txt" &
  local copy=$!
  local window
  window=$(xdotool search --sync --name "^$title\$" | head -n 1)
  env "${places[@]}" "$binary" "$work/notes.txt"
  sleep 1
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+End
  xdotool type "A dot beside a tab's name marks unsaved changes."
  sleep 1
  import -window "$window" "$output"
  kill -KILL "$copy"
  { wait "$copy"; } 2>/dev/null || true
  echo "wrote ${output#"$root/"}"
}

shoot "$root/docs/screenshot.png" light

mkdir -p "$work/theme/qt6ct"
cat > "$work/theme/qt6ct/qt6ct.conf" <<'CONF'
[Appearance]
custom_palette=true
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
style=Fusion
CONF
QT_QPA_PLATFORMTHEME=qt6ct shoot "$root/docs/screenshot-dark.png" dark "$work/theme/qt6ct"
