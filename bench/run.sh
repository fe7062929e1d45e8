#!/usr/bin/env bash
# Builds and runs the benchmarks; under Xvfb when there is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" plivet_bench_startup plivet_bench_bridge plivet_bench_files plivet_bench_relaunch \
  plivet_bench_offline
# The later-launch and offline-start benchmarks' pages use the bridge, so it drives a build admitting one loopback
# port: the last run's while it is free, so that the build need not be made again.
admitting="$build-admitting"
port=$(python3 "$root/scripts/loopback-port.py" "$admitting/port")
cmake -S "$root" -B "$admitting" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLIVET_TESTS=OFF \
  -DPLIVET_TRUSTED_ORIGINS="http://127.0.0.1:$port" >/dev/null
ninja -C "$admitting" zentrova-plivet
echo "$port" >"$admitting/port"
# The shipped program's size as a package would strip it, beside the bare window's.
stripped() { strip -o "$build/stripped.tmp" "$1" && stat -c %s "$build/stripped.tmp" && rm -f "$build/stripped.tmp"; }
program_size=$(stripped "$build/src/zentrova-plivet")
bare_size=$(stripped "$build/bench/plivet_bare_window")
awk -v p="$program_size" -v b="$bare_size" 'BEGIN {
  printf "stripped Release binaries\n  program %d bytes (%.2f MiB)   bare window %d bytes\n", p, p / 1048576, b }'
on_display() {
  local run=(env GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1 GTK_USE_PORTAL=0
    NO_AT_BRIDGE=1 "$@")
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
  else
    "${run[@]}"
  fi
}
for bench in plivet_bench_startup plivet_bench_bridge plivet_bench_files; do
  on_display "$build/bench/$bench"
done
on_display "$build/bench/plivet_bench_relaunch" "$admitting/src/zentrova-plivet" "$port"
on_display "$build/bench/plivet_bench_offline" "$admitting/src/zentrova-plivet" "$port"
