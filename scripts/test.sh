#!/usr/bin/env bash
# Installs what is missing, builds Tovik and runs every test, headless.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh"
"$here/build.sh"
cd "$here/../${TOVIK_BUILD_DIR:-build}"
ctest --output-on-failure --parallel "$(nproc)"
