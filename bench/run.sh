#!/usr/bin/env bash
# Builds the benchmarks, makes their data files (bench/data, not committed)
# and prints every figure with its baseline from the same run. Each case's
# errors go to <build>/bench/logs/CASE.log and are printed when it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root="$here/.."
"$root/scripts/install-deps.sh"
# For the benchmarks alone: SciTE, the baseline of the long lines, and the X
# tools that time it and the cold start. Without SciTE its rows are skipped.
bench_missing=()
for package in scite x11-utils; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    bench_missing+=("$package")
done
if [ ${#bench_missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  { "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${bench_missing[@]}"; } >/dev/null 2>&1 ||
    echo "Could not install ${bench_missing[*]}: the rows against SciTE are skipped"
fi
"$root/scripts/build.sh"
build="$root/${TOVIK_BUILD_DIR:-build}"
bench="$build/bench/tovik_bench"
data="$here/data"
logs="$build/bench/logs"
rm -rf "$logs"
mkdir -p "$logs"

work=$(mktemp -d)
trap '[ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$root/scripts/xvfb.sh"
start_xvfb "$work"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export QT_LOGGING_RULES='qt.qpa.*=false'
mkdir -m 700 "$XDG_RUNTIME_DIR"

failed=()
# run CASE ARGS...: one case of the benchmark program, on the offscreen
# platform (coldstart starts its programs on the display).
run() {
  local log="$logs/$1.log"
  if ! QT_QPA_PLATFORM=offscreen "$bench" "$@" 2>"$log"; then
    failed+=("$1")
    echo "$1 failed; its errors, kept in $log:" >&2
    sed 's/^/  /' "$log" >&2
  fi
}

[ -f "$data/bengali-1mb.json" ] || run generate "$data"
[ ${#failed[@]} -eq 0 ] || exit 1
echo "Tovik benchmarks, $(nproc) cores; medians of 5 runs"
run open "$data/big-50mb.txt"
run longlines "$data/long-lines-10mb.txt" "$data/base64-10mb.txt" "$data/json-10mb.json" \
  "$data/chinese-10mb.txt"
TOVIK_BENCH_XSERVER=$xvfb_pid run peer "$build/tovik" "$(command -v SciTE || echo none)" \
  "$data/long-lines-10mb.txt" "$data/base64-10mb.txt" "$data/json-10mb.json" \
  "$data/one-line-50mb.txt" "$data/small-1kb.txt" "$data/chinese-10mb.txt" \
  "$data/bengali-1mb.json" "$data/big-50mb.txt"
run replace "$data/big-50mb.txt"
run find "$data/big-50mb.txt"
run save "$data/big-50mb.txt"
run keystroke "$data/big-50mb.txt"
run journal "$data/big-50mb.txt"
run memory "$data/big-50mb.txt"
run handoff "$build/tovik" "$build/bench/bare_start" "$data/small-1kb.txt"
run coldstart "$build/tovik" "$build/bench/bare_window"
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}" >&2; exit 1; }
