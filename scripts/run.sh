#!/usr/bin/env bash
# Installs what is missing of what building and running needs, builds the program and starts
# it (on a virtual display when there is none, saying so). Arguments are passed to the program;
# the script ends with its status.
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

# What this script started, ended with it.
started=() made=()
cleanup() {
  ((${#started[@]})) && kill "${started[@]}" 2>/dev/null
  ((${#made[@]})) && rm -f "${made[@]}"
  return 0
}
trap cleanup EXIT

# Without a display the window goes to a virtual one (Xvfb) that nobody sees: the terminal says
# so. A program that refuses to start there (the sandbox cannot start, say) would wait for a
# click on its message's Close button that nobody can give: its reason and way out are shown
# here, and it is ended.
start_unseen() {
  local display_file log status=0
  display_file=$(mktemp) log=$(mktemp)
  made+=("$display_file" "$log")
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ ! -s "$display_file" ]; then
    echo "run.sh: there is no display here, and no virtual display (Xvfb) could be started" >&2
    return 1
  fi
  local display
  display=":$(head -n 1 "$display_file")"
  DISPLAY=$display "$@" 2> >(tee "$log" >&2) &
  local program=$!
  started=("$program" "${started[@]}")
  echo "run.sh: there is no display here, so the window is on a virtual display ($display) that" \
    "nobody sees. Stop the program with Ctrl+C (or kill $program)." >&2
  while kill -0 "$program" 2>/dev/null; do
    if grep -q 'no page is shown' "$log"; then
      kill "$program" 2>/dev/null || true
      wait "$program" 2>/dev/null || true
      echo "run.sh: the program cannot show its page on this machine: its reason and the way" \
        "out are above. Its message waited on the virtual display for a click nobody could" \
        "give, so it was ended." >&2
      return 101
    fi
    sleep 0.2
  done
  wait "$program" || status=$?
  return "$status"
}

start_program() {
  local binary=$1
  shift
  # From the caller's folder, so that a relative file name means what the caller meant.
  cd "$caller"
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$binary" "$@"
  else
    start_unseen "$binary" "$@"
  fi
}

bash scripts/install-deps.sh run

if server_url_configured; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIVET_TESTS=OFF >/dev/null
  ninja -C build zentrova-plivet
  start_program "$root/build/src/zentrova-plivet" "$@"
  exit
fi
# The demo server first: a build that admits the port is only ever pointed at a server this
# script started itself.
server_log=$(mktemp)
made+=("$server_log")
python3 -u scripts/demo-server.py "$demo_port" "$root/build-demo/plivet-stand-in.js" >"$server_log" 2>&1 &
server_pid=$!
started+=("$server_pid")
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
