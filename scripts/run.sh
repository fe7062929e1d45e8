#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it (under Xvfb when there is no
# display). Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build zentrova-plivet
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/src/zentrova-plivet "$@"
else
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/src/zentrova-plivet "$@"
fi
