#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tovik
# need, when they are missing. Runs apt-get as root, or through sudo.
#   install-deps.sh          what ./scripts/run.sh and ./scripts/test.sh need
#   install-deps.sh ci       also what .ci/run needs on top
#   install-deps.sh fuzz     also what ./scripts/fuzz.sh needs on top
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev libqscintilla2-qt6-dev libgl-dev librapidcheck-dev libxxhash-dev libxcb1-dev
  fonts-dejavu-core fonts-wqy-microhei
  xvfb xauth xdotool x11-utils imagemagick qt6ct
  poppler-utils desktop-file-utils appstream man-db dpkg-dev file
  cups-daemon cups-client
  qt6-wayland sway wtype grim wl-clipboard foot libwayland-dev wayland-protocols
)
for group in "$@"; do
  case $group in
  ci) packages+=(debootstrap lintian clang-format-14 git) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || true
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
