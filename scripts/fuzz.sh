#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for
# FUZZ_SECONDS (600 by default), in parallel; corpora stay in build-fuzz/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh" fuzz
cd "$here/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTOVIK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz --target fuzz_settings fuzz_handoff fuzz_printlayout fuzz_recovery
seconds=${FUZZ_SECONDS:-600}
for target in settings handoff printlayout recovery; do
  mkdir -p "build-fuzz/corpus_$target"
  # Inputs to start from, where a target has them (tests/fuzz/seeds/TARGET).
  seeds=()
  [ -d "tests/fuzz/seeds/$target" ] && seeds=("tests/fuzz/seeds/$target")
  ASAN_OPTIONS=detect_leaks=0 "build-fuzz/tests/fuzz/fuzz_$target" "build-fuzz/corpus_$target" \
    "${seeds[@]}" -max_total_time="$seconds" -max_len=4096 >"build-fuzz/fuzz_$target.log" 2>&1 &
done
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
for target in settings handoff printlayout recovery; do
  echo "fuzz_$target: $(grep -E '^Done|^#[0-9]+' "build-fuzz/fuzz_$target.log" | tail -n 1)"
done
exit $status
