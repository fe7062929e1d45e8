#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev libx11-dev
  libayatana-appindicator3-dev
  libgtest-dev googletest
  xvfb xauth x11-utils dbus dbus-daemon openbox
  desktop-file-utils xdg-utils libglib2.0-bin shared-mime-info
  gettext locales hunspell-en-us
  hicolor-icon-theme librsvg2-common appstream man-db gzip
  dpkg-dev fakeroot lintian xdotool openssl glib-networking
  bubblewrap xdg-dbus-proxy
  python3 nodejs node-typescript git acl passwd strace fuse3 libfuse3-dev
  at-spi2-core python3-pyatspi python3-gi sway grim wtype wl-clipboard
  libwayland-dev wayland-protocols libwayland-bin
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
)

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
if ! locale -a 2>/dev/null | grep -qix 'fr_FR.utf8'; then
  "${sudo_cmd[@]}" localedef -i fr_FR -c -f UTF-8 fr_FR.UTF-8
fi
