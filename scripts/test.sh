#!/usr/bin/env bash
# Installs what is missing, builds Tovik and runs every test, headless.
# Arguments go to CMake: TOVIK_BUILD_DIR=build-asan ./scripts/test.sh -DTOVIK_SANITIZE=ON
# runs the suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh"
"$here/build.sh" "$@"
cd "$here/../${TOVIK_BUILD_DIR:-build}"
ctest --output-on-failure --parallel "$(nproc)"
