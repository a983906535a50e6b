#!/usr/bin/env bash
# Runs the README's test command on fresh minimal Debian 12 systems, as a new
# user would: makes one with debootstrap (minbase) from the package source
# that this machine's apt uses, and on a copy of it runs ./scripts/test.sh in
# a clean clone of this repository's HEAD, first as root, then on a second
# copy as an ordinary user who has sudo and Debian's default PATH. Each run
# is a chroot in mount and process namespaces of its own, so its mounts and
# processes end with it whatever happens. Needs root; leaves nothing behind.
#   fresh-machine-check.sh           both runs
#   fresh-machine-check.sh root      only the one as root (or: user)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
suite=bookworm
user=tester

# inside ROOT ACCOUNT: run as the first process of the new namespaces.
inside() {
  local root=$1 account=$2
  # shellcheck disable=SC2064 # the paths are fixed now
  trap "umount -R -l $(printf '%q ' "$root/tmp" "$root/dev" "$root/proc") 2>/dev/null || true" EXIT
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  # A /dev of its own: the usual character devices, a new pts instance.
  mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
  local device
  for device in null zero full random urandom tty; do
    touch "$root/dev/$device"
    mount --bind "/dev/$device" "$root/dev/$device"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
  # A login shell: the account's own environment and PATH, nothing of ours.
  chroot "$root" /bin/su - "$account" -c 'cd ~/tovik && ./scripts/test.sh' </dev/null
}
if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit
fi

[ "$(id -u)" -eq 0 ] || { echo "fresh-machine-check.sh: run it as root" >&2; exit 2; }
runs=(root user)
[ $# -eq 0 ] || runs=("$@")
"$here/install-deps.sh" ci
repo=$(git -C "$here/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
[ -z "$(git -C "$repo" status --porcelain)" ] ||
  echo "note: uncommitted changes are not checked; checking $commit"

# The package source: the Debian archive and its security archive as this
# machine's apt has them.
sources=$(apt-get indextargets --format '$(TARGET_OF) $(IDENTIFIER) $(REPO_URI) $(RELEASE) $(COMPONENT)')
mirror=$(awk '$1 == "deb" && $2 == "Packages" && $4 !~ /-/ && $5 == "main" { print $3; exit }' <<<"$sources")
security=$(awk '$1 == "deb" && $2 == "Packages" && $4 ~ /-security$/ && $5 == "main" { print $3; exit }' <<<"$sources")
[ -n "$mirror" ] || { echo "fresh-machine-check.sh: apt has no Debian archive with main" >&2; exit 1; }
eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
[ -z "${http_proxy:-}" ] || export http_proxy

work=$(mktemp -d /var/tmp/tovik-fresh.XXXXXX)
namespace=
cleanup() {
  # unshare ignores SIGTERM while its child runs; when it is killed, its
  # child (the namespace's first process) is too, and with it everything
  # in the namespace.
  if [ -n "$namespace" ]; then
    kill -KILL "$namespace" 2>/dev/null || true
    wait "$namespace" 2>/dev/null || true
  fi
  # The mounts were made in the runs' own namespaces: none is visible here.
  if findmnt -rn -o TARGET | grep -q "^$work/"; then
    echo "fresh-machine-check.sh: still mounted under $work, left in place" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

started=$SECONDS
stage() { printf '[%4ds] %s\n' $((SECONDS - started)) "$*"; }

stage "debootstrap --variant=minbase $suite from $mirror"
base="$work/base"
# In a mount namespace of its own too: the mounts it makes in the new
# system go with it, even when it is interrupted.
unshare --mount --propagation private \
  debootstrap --variant=minbase --include=sudo "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { cat "$work/debootstrap.log"; exit 1; }
{
  echo "deb $mirror $suite main"
  echo "deb $mirror $suite-updates main"
  [ -z "$security" ] || echo "deb $security $suite-security main"
} >"$base/etc/apt/sources.list"
[ -z "${http_proxy:-}" ] || echo "Acquire::http::Proxy \"$http_proxy\";" >"$base/etc/apt/apt.conf.d/proxy"
cp /etc/resolv.conf "$base/etc/resolv.conf"
printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >"$base/etc/hosts"

status=0
for run in "${runs[@]}"; do
  root="$work/$run"
  cp -a "$base" "$root"
  # Packages that an earlier run downloaded are not downloaded again.
  find "$work/archives" -name '*.deb' -exec mv -t "$root/var/cache/apt/archives/" {} + 2>/dev/null || true
  case $run in
  root) account=root home=/root ;;
  user)
    account=$user home=/home/$user
    chroot "$root" useradd --create-home --shell /bin/bash --groups sudo "$user"
    echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
    chmod 0440 "$root/etc/sudoers.d/$user"
    ;;
  *) echo "fresh-machine-check.sh: unknown run '$run'" >&2; exit 2 ;;
  esac
  git clone -q --no-hardlinks "$repo" "$root$home/tovik"
  git -C "$root$home/tovik" checkout -q --detach "$commit"
  chroot "$root" chown -R "$account:" "$home/tovik"

  stage "as $account: ./scripts/test.sh"
  log="$work/$run.log"
  unshare --mount --propagation private --pid --fork --kill-child \
    "$here/fresh-machine-check.sh" --inside "$root" "$account" >"$log" 2>&1 &
  namespace=$!
  if wait "$namespace"; then
    tail -n 4 "$log"
  else
    status=1
    cat "$log"
    echo "FAILED as $account on a fresh Debian 12 (log above)"
  fi
  namespace=
  mkdir -p "$work/archives"
  find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv -t "$work/archives/" {} +
  rm -rf --one-file-system "$root"
done
stage "done"
exit $status
