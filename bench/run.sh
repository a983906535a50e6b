#!/usr/bin/env bash
# Builds the benchmarks, makes their data files (bench/data, not committed)
# and prints every figure with its baseline from the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root="$here/.."
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="$root/${TOVIK_BUILD_DIR:-build}"
bench="$build/bench/tovik_bench"
data="$here/data"
[ -f "$data/big-50mb.txt" ] || QT_QPA_PLATFORM=offscreen "$bench" generate "$data" 2>/dev/null

work=$(mktemp -d)
display=:$((150 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work" QT_LOGGING_RULES='qt.qpa.*=false'
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
offscreen=(env QT_QPA_PLATFORM=offscreen)

echo "Tovik benchmarks, $(nproc) cores; medians of 5 runs"
"${offscreen[@]}" "$bench" open "$data/big-50mb.txt" 2>/dev/null
"${offscreen[@]}" "$bench" longlines "$data/long-lines-10mb.txt" 2>/dev/null
"${offscreen[@]}" "$bench" replace "$data/big-50mb.txt" 2>/dev/null
"${offscreen[@]}" "$bench" find "$data/big-50mb.txt" 2>/dev/null
"${offscreen[@]}" "$bench" save "$data/big-50mb.txt" 2>/dev/null
"${offscreen[@]}" "$bench" keystroke "$data/big-50mb.txt" 2>/dev/null
"${offscreen[@]}" "$bench" memory "$data/big-50mb.txt" 2>/dev/null
"${offscreen[@]}" "$bench" handoff "$build/tovik" "$build/bench/bare_start" "$data/small-1kb.txt" 2>/dev/null
DISPLAY=$display "${offscreen[@]}" "$bench" coldstart "$build/tovik" "$build/bench/bare_window" 2>/dev/null
