#!/usr/bin/env bash
# Installs what is missing, builds Tovik and starts it, with an optional file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh"
"$here/build.sh"
exec "$here/../${TOVIK_BUILD_DIR:-build}/tovik" "$@"
