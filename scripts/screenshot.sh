#!/usr/bin/env bash
# Makes docs/screenshot.png from a real run of the editor under Xvfb on a
# 1024x768 screen, with two documents open.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root="$here/.."
binary="$root/${TOVIK_BUILD_DIR:-build}/tovik"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
unset QT_QPA_PLATFORM
export DISPLAY=$display XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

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

"$binary" "$work/todo.txt" &
xdotool search --sync --name '^Tovik 1.9$' >/dev/null
"$binary" "$work/notes.txt"
sleep 1
import -window "$(xdotool search --name '^Tovik 1.9$' | head -n 1)" "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
