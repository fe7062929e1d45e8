#!/usr/bin/env bash
# Installs the Debian packages of a set, those of them that are missing:
#   run      what building and running the program needs (scripts/run.sh)
#   test     that, and what the tests, the request fuzzer and the package check add
#            (scripts/test.sh, scripts/package.sh); the default
#   desktop  the desktop services a user's desktop has besides (its portals), for CI to run
#            the tests where users' machines are
# Usage: bash scripts/install-deps.sh [run|test|desktop]
set -euo pipefail
cd "$(dirname "$0")/.."
set_name=${1:-test}

run_packages=(
  build-essential cmake ninja-build pkg-config gettext
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev libx11-dev
  libayatana-appindicator3-dev
  bubblewrap xdg-dbus-proxy glib-networking
  xdg-utils desktop-file-utils shared-mime-info hunspell-en-us
  xvfb xauth python3
)
test_packages=(
  "${run_packages[@]}"
  clang-format libgtest-dev googletest
  x11-utils dbus dbus-daemon openbox libglib2.0-bin iproute2
  locales hicolor-icon-theme librsvg2-common appstream man-db gzip
  dpkg-dev fakeroot lintian xdotool openssl
  nodejs node-typescript git acl passwd strace fuse3 libfuse3-dev
  at-spi2-core python3-pyatspi python3-gi sway grim wtype wl-clipboard
  libwayland-dev wayland-protocols libwayland-bin
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
)
desktop_packages=(xdg-desktop-portal xdg-desktop-portal-gtk)

case "$set_name" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${test_packages[@]}") ;;
desktop) packages=("${desktop_packages[@]}") ;;
*)
  echo "install-deps.sh: no set \"$set_name\" (run, test or desktop)" >&2
  exit 2
  ;;
esac

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The translation tests run the program under a French locale.
if [ "$set_name" = test ] && ! locale -a 2>/dev/null | grep -qix 'fr_FR.utf8'; then
  "${sudo_cmd[@]}" localedef -i fr_FR -c -f UTF-8 fr_FR.UTF-8
fi
