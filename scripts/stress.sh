#!/usr/bin/env bash
# Random editing sessions on the real window, each checked after every step
# against a model of what the user is owed (tests/tst_sessions.cpp), until
# S seconds have passed.
#   stress.sh [--seed N] [--seconds S] [--sanitize] [tst_sessions options]
# --seed N     the first seed (by default one from the clock); a failure
#              prints the seed and the options that reproduce it
# --seconds S  how long to run, 60 by default
# --sanitize   build and run under AddressSanitizer and UndefinedBehaviorSanitizer
# Other options go to tst_sessions as they are (--steps C, --batch B,
# --unfixed FAULT,...|none). Exit status 0 only when every check held.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seed=$(( $(date +%s) % 1000000 ))
seconds=60
build=build
cmake_options=()
passed=()
while [ $# -gt 0 ]; do
  case $1 in
  --seed) seed=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --sanitize) build=build-asan; cmake_options+=(-DTOVIK_SANITIZE=ON); shift ;;
  *) passed+=("$1"); shift ;;
  esac
done
"$here/install-deps.sh"
cd "$here/.."
build=${TOVIK_BUILD_DIR:-$build}
if [ ! -f "$build/CMakeCache.txt" ] || [ ${#cmake_options[@]} -gt 0 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_options[@]}" >/dev/null
fi
cmake --build "$build" --target tst_sessions --parallel "$(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "stress: seed $seed, $seconds s"
export QT_QPA_PLATFORM="offscreen:configfile=$PWD/tests/offscreen.json"
export XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  "$build/tests/tst_sessions" --seed "$seed" --seconds "$seconds" "${passed[@]}"
