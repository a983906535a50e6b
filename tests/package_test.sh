#!/usr/bin/env bash
# Builds the Debian package and its debug-symbols package, unpacks both
# and checks what they hold: the stripped, hardened program runs, its debug
# information is found by its build id, the documentation is where Debian
# keeps it. Unpacking needs no root and none of the tools in /sbin.
# A build without debug information (Release) gives a debug package
# without it: everything else is checked, and the test then says so and
# counts as skipped (exit status 77).
set -euo pipefail
build_dir=$1
version=$2
hardening=$3 # "hardened" when built with the hardening flags
built=$4     # the program as built, before the package strips it
skipped=77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build_dir" && cpack -G DEB -B "$work/out" >/dev/null)
arch=$(dpkg --print-architecture)
deb="$work/out/tovik_${version}_$arch.deb"
ddeb="$work/out/tovik-dbgsym_${version}_$arch.ddeb"
fail() { echo "package: $*" >&2; exit 1; }

dpkg-deb --field "$deb" Package Version Depends Recommends
[ "$(dpkg-deb --field "$deb" Recommends)" = qt6-wayland ] || fail "does not recommend qt6-wayland"
grep -q 'libqscintilla2-qt6' <<<"$(dpkg-deb --field "$deb" Depends)" || fail "no dependency on QScintilla"
[ "$(dpkg-deb --field "$ddeb" Depends)" = "tovik (= $version)" ] || fail "dbgsym does not depend on its package"

root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$ddeb" "$root"
for file in usr/bin/tovik usr/share/man/man1/tovik.1.gz usr/share/doc/tovik/copyright \
            usr/share/doc/tovik/changelog.gz usr/share/applications/io.github.tovik.tovik.desktop \
            usr/share/metainfo/io.github.tovik.tovik.metainfo.xml; do
  [ -f "$root/$file" ] || fail "not in the package: $file"
done
[[ "$(gzip -dc "$root/usr/share/doc/tovik/changelog.gz")" == "tovik ($version) "* ]] ||
  fail "the changelog's newest entry is not version $version"
[[ "$(<"$root/usr/share/doc/tovik/copyright")" == "Format: "*"/copyright-format/1.0/"$'\n'* ]] ||
  fail "copyright file not in the machine-readable format"

program="$root/usr/bin/tovik"
[ "$("$program" --version)" = "Tovik $version" ] || fail "--version does not say Tovik $version"
# Whole outputs are read: grep -q at the end of a pipe can stop its writer.
elf() { LC_ALL=C readelf "$@"; }
sections=$(elf -S "$program")
grep -q '\.debug_info' <<<"$sections" && fail "the program is not stripped"
if [ "$hardening" = hardened ]; then
  grep -q 'Type: *DYN' <<<"$(elf -h "$program")" || fail "the program is not position-independent"
  grep -q GNU_RELRO <<<"$(elf -l "$program")" || fail "no RELRO"
  grep -q 'FLAGS.*BIND_NOW' <<<"$(elf -d "$program")" || fail "no immediate binding"
  grep -q '__stack_chk_fail' <<<"$(elf --dyn-syms -W "$program")" || fail "no stack protector"
fi
id=$(elf -n "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
debug="$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
[ -n "$id" ] && [ -f "$debug" ] || fail "no debug file for build id '$id'"
if ! grep -q '\.debug_info' <<<"$(elf -S "$built")"; then
  echo "package: the build holds no debug information, so neither does its debug package:" \
       "that part needs a build configured with -DCMAKE_BUILD_TYPE=RelWithDebInfo; the rest passed" >&2
  exit $skipped
fi
grep -q '\.debug_info' <<<"$(elf -S "$debug")" || fail "the debug file holds no debug information"
echo "unpacked $(basename "$deb") and $(basename "$ddeb"), ran --version"
