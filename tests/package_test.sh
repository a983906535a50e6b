#!/usr/bin/env bash
# Builds the Debian package, installs it into a scratch root with dpkg and
# runs the installed program.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build_dir" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/tovik_1.9_*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg-deb --field "$deb" Depends | grep -q 'libqscintilla2-qt6'

root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >/dev/null
[ "$("$root/usr/bin/tovik" --version)" = "Tovik 1.9" ]
echo "installed $(basename "$deb") and ran --version"
