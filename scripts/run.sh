#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it (under Xvfb when there is no
# display). Arguments are passed to the program.
#
# With no server address configured (neither ZENTROVA_SERVER_URL nor server_url in the config
# file) it serves the bundled demo editor (demo/) on a fixed loopback port, builds the program
# in build-demo/ with that origin admitted, and points it there; the server stops with the
# window.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD
demo_port=8617
demo_origin="http://127.0.0.1:$demo_port"

# The same question get_server_url answers first: is an address set at all?
server_url_configured() {
  [ -n "$(printf '%s' "${ZENTROVA_SERVER_URL:-}" | tr -d '[:space:]')" ] && return 0
  [ -n "${HOME+set}" ] || return 1
  (cd "$caller" && python3 - "$HOME") <<'EOF'
import json, pathlib, sys
try:
    text = (pathlib.Path(sys.argv[1]) / ".config/zentrova-plivet/config.json").read_text("utf-8")
    url = json.loads(text).get("server_url")
except Exception:
    sys.exit(1)
sys.exit(0 if isinstance(url, str) and url.strip() else 1)
EOF
}

start_program() {
  local binary=$1
  shift
  # From the caller's folder, so that a relative file name means what the caller meant.
  cd "$caller"
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$binary" "$@"
  else
    xvfb-run -a -s "-screen 0 1920x1080x24" "$binary" "$@"
  fi
}

bash scripts/install-deps.sh

if server_url_configured; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C build zentrova-plivet
  start_program "$root/build/src/zentrova-plivet" "$@"
  exit
fi
# The demo server first: a build that admits the port is only ever pointed at a server this
# script started itself.
server_log=$(mktemp)
python3 -u scripts/demo-server.py "$demo_port" "$root/build-demo/plivet-stand-in.js" >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; rm -f "$server_log"' EXIT
until grep -q '^serving ' "$server_log"; do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$server_log" >&2
    echo "run.sh: cannot serve the demo: port $demo_port is taken; free it or configure a server address" >&2
    exit 1
  fi
  sleep 0.1
done
echo "demo editor at $demo_origin/"

cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIVET_TESTS=OFF \
  -DPLIVET_TRUSTED_ORIGINS="$demo_origin" >/dev/null
ninja -C build-demo zentrova-plivet stand_in
ZENTROVA_SERVER_URL="$demo_origin/" start_program "$root/build-demo/src/zentrova-plivet" "$@"
