#!/usr/bin/env bash
# Refuses an #include that names a path with "..": through a layer's include
# directory, "system/../editor/RichEdit.h" would reach a folder that the
# layer does not link. Headers are named by their path from the
# repository's root. Checks the C++ files under the directory given (the
# repository by default); prints each offending line.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.h.in' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]*\.\.' "$root" \
  --exclude-dir='build*' --exclude-dir=.git); then
  echo "An #include names a path with \"..\"; name the header by its path from the root:"
  echo "$found"
  exit 1
fi
echo "no #include with \"..\""
