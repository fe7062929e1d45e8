#!/usr/bin/env bash
# Runs a command of the project in a fresh, minimal Debian 12 system, as a new machine would:
# a system made with mmdebstrap from this machine's own apt sources (apt alone, nothing else
# installed) holding a clone of the project's committed HEAD. Nothing installed in it and no
# build tree is kept; only the base system is, as a tarball under /var/tmp, reused while the
# apt sources stay the same. Where no such system can be made (not root, or no mmdebstrap to
# be had) the command runs directly here, and the output says so.
#
# Usage: bash scripts/fresh-system.sh [COMMAND...]   (default: bash scripts/test.sh)
# The exit status is the command's.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
((${#@})) || set -- bash scripts/test.sh
command_text="$*"
start=$(date +%s)

summary() {
  local status=$1 where=$2 seconds=$(($(date +%s) - start))
  printf 'fresh-system: %s: "%s" %s after %dm%02ds (%s)\n' \
    "$(git -C "$project" log -1 --format='%h %s' 2>/dev/null || echo "$project")" "$command_text" \
    "$([ "$status" = 0 ] && echo passed || echo "failed, exit $status")" \
    $((seconds / 60)) $((seconds % 60)) "$where"
}

run_here() {
  echo "fresh-system: $1; running the command directly on this machine instead"
  shift
  local status=0
  (cd "$project" && "$@") || status=$?
  summary "$status" "run directly, not in a fresh system"
  exit "$status"
}

[ "$(id -u)" -eq 0 ] || run_here "not root, so no fresh system can be made" "$@"
if ! command -v mmdebstrap >/dev/null; then
  echo "fresh-system: installing mmdebstrap"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap; } \
    >/dev/null 2>&1 || true
  command -v mmdebstrap >/dev/null || run_here "mmdebstrap cannot be installed" "$@"
fi

# The machine's own sources, and its own settings for fetching from them.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$file" ] && sources+=("$file")
done
((${#sources[@]})) || run_here "this machine has no apt sources" "$@"
fetch_settings=()
for file in /etc/apt/apt.conf.d/*; do
  grep -qs '^[[:space:]]*Acquire::' "$file" && fetch_settings+=(--aptopt="$file")
done
includes=()
cat "${sources[@]}" | grep -q 'https://' && includes=(--include=ca-certificates)

key=$( (cat "${sources[@]}" "${fetch_settings[@]#--aptopt=}" /dev/null; echo "${includes[*]}") |
  sha256sum | cut -c1-16)
base=/var/tmp/plivet-fresh-base-$key.tar
if [ ! -s "$base" ]; then
  echo "fresh-system: making the base system $base"
  if ! mmdebstrap --quiet --variant=apt "${includes[@]}" "${fetch_settings[@]}" bookworm \
    "$base.$$.tar" "${sources[@]}"; then
    rm -f "$base.$$.tar"
    run_here "mmdebstrap could not make the base system" "$@"
  fi
  mv "$base.$$.tar" "$base"
fi

root=$(mktemp -d /var/tmp/plivet-fresh.XXXXXX)
cleanup() {
  # The mounts live in a mount namespace of their own and end with it; this is only the
  # safety net before the files go.
  if findmnt -rn -o TARGET | grep -q "^$root\(/\|$\)"; then
    umount -R -l "$root" 2>/dev/null || true
  fi
  findmnt -rn -o TARGET | grep -q "^$root\(/\|$\)" || rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
tar -xf "$base" -C "$root"
git clone -q --no-hardlinks "$project" "$root/project"
[ -z "$(git -C "$project" status --porcelain 2>/dev/null)" ] ||
  echo "fresh-system: uncommitted changes of $project are not in the fresh system"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"

echo "fresh-system: $(git -C "$root/project" log -1 --format='%h %s') — running: $command_text"
# A private mount and process namespace: every mount and every process left behind ends with
# the command. The system is entered with pivot_root, not chroot, so that it is the root of its
# mount namespace: a chrooted process may not make user namespaces, and the web process
# sandbox needs them.
status=0
unshare --mount --pid --fork --kill-child --propagation private -- bash -euo pipefail -c '
  root=$1 umount=$2
  shift 2
  mount --bind "$root" "$root"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o nosuid,nodev,mode=0755 run "$root/run"
  mkdir -p "$root/run/lock" && chmod 1777 "$root/run/lock"
  cd "$root"
  mkdir .old-root
  pivot_root . .old-root
  cd /
  # The fresh system has no umount of its own: the machine'"'"'s, run one last time.
  "/.old-root$umount" -l /.old-root
  rmdir /.old-root
  exec env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 CI=true TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /project && exec \"\$@\"" command "$@" </dev/null
' fresh-system "$root" "$(command -v umount)" "$@" || status=$?
summary "$status" "in a fresh Debian 12 system"
exit "$status"
