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
  fonts-dejavu-core fonts-wqy-microhei fonts-lohit-beng-bengali fonts-lohit-deva fonts-tlwg-garuda-otf
  xvfb xauth xdotool x11-utils imagemagick qt6ct openbox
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

# Another program may be using the package manager (an updater run at first
# boot, another install): it is waited for, up to TOVIK_APT_WAIT seconds.
wait_seconds=${TOVIK_APT_WAIT:-600}
deadline=$((SECONDS + wait_seconds))
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
       /var/cache/apt/archives/lock)

# "path pid command" of a package-manager lock that a process holds; nothing
# when none is held (or when lslocks cannot tell).
lock_holder() {
  command -v lslocks >/dev/null || return 0
  # apt and dpkg lock with fcntl (POSIX or OFD locks), which flock(1) does
  # not meet.
  "${sudo[@]}" lslocks -n -r -o TYPE,PATH,PID,COMMAND 2>/dev/null |
    awk -v locks="${locks[*]}" '
      BEGIN { n = split(locks, l, " "); for (i = 1; i <= n; i++) held[l[i]] = 1 }
      $1 != "FLOCK" && held[$2] { print $2, $3, $4; exit }'
}

# Waits while a lock is held, saying which and by whom; fails at the deadline.
wait_for_package_manager() {
  local holder='' said='' path pid program
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    if [ -z "$said" ]; then
      read -r path pid program <<<"$holder"
      echo "Waiting for the package manager: $path is held by process $pid ($program)," \
           "at most $((deadline - SECONDS)) s more."
      said=1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "install-deps.sh: the package manager is still busy after $wait_seconds s" >&2
      return 1
    fi
    sleep 2
  done
  [ -z "$said" ] || echo "The package manager is free."
}

# apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout), and says
# so; apt-get update does not wait for the lock of its lists, and is tried
# again while another program holds it.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait_seconds")
echo "Installing: ${missing[*]}"
wait_for_package_manager
until output=$("${apt[@]}" update -qq 2>&1); do
  if ! grep -q 'Could not get lock' <<<"$output" || [ "$SECONDS" -ge "$deadline" ]; then
    echo "$output" >&2
    exit 1
  fi
  sleep 2
  wait_for_package_manager
done
[ -z "$output" ] || echo "$output"
wait_for_package_manager
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
