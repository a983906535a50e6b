#!/usr/bin/env bash
# The desktop entry, the AppStream file and the man page are valid, and
# `cmake --install` puts everything where the desktop looks for it.
set -euo pipefail
source_dir=$1
build_dir=$2
desktop-file-validate "$source_dir/data/tovik.desktop"
appstreamcli validate --no-net "$source_dir/data/io.github.tovik.Tovik.metainfo.xml"
man --warnings -l "$source_dir/data/tovik.1" >/dev/null

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build_dir" --prefix "$root/usr" >/dev/null
for file in bin/tovik share/applications/tovik.desktop share/metainfo/io.github.tovik.Tovik.metainfo.xml \
            share/man/man1/tovik.1 share/icons/hicolor/48x48/apps/tovik.png \
            share/icons/hicolor/256x256/apps/tovik.png; do
  [ -e "$root/usr/$file" ] || { echo "not installed: $file"; exit 1; }
done
grep -qx 'Exec=tovik %f' "$root/usr/share/applications/tovik.desktop"
echo "desktop files valid and installed"
