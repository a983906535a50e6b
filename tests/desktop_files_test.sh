#!/usr/bin/env bash
# The desktop entry, the AppStream file and the man page are valid (the
# AppStream file without even a pedantic note), and `cmake --install` puts
# everything where the desktop looks for it.
set -euo pipefail
source_dir=$1
build_dir=$2
fail() { echo "desktop files: $*" >&2; exit 1; }

id=io.github.tovik.tovik
out=$(desktop-file-validate "$source_dir/data/$id.desktop" 2>&1) || fail "$out"
[ -z "$out" ] || fail "$out"
metainfo="$build_dir/data/$id.metainfo.xml"
out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || fail "$out"
if grep -E '^[EWIP]: ' <<<"$out"; then fail "appstreamcli has notes"; fi
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream file does not launch $id.desktop"
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$build_dir/data/tovik.1.gz" 2>&1 >/dev/null)
[ -z "$out" ] || fail "man: $out"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build_dir" --prefix "$root/usr" >/dev/null
for file in bin/tovik share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/man/man1/tovik.1.gz share/icons/hicolor/48x48/apps/tovik.png \
            share/icons/hicolor/256x256/apps/tovik.png share/doc/tovik/copyright \
            share/doc/tovik/changelog.gz; do
  [ -e "$root/usr/$file" ] || fail "not installed: $file"
done
grep -qx 'Exec=tovik %f' "$root/usr/share/applications/$id.desktop" || fail "Exec line"
echo "desktop files valid and installed"
