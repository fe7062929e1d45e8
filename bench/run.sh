#!/usr/bin/env bash
# Builds and runs the benchmarks; under Xvfb when there is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" plivet_bench_startup plivet_bench_bridge plivet_bench_files
# The shipped program's size as a package would strip it, beside the bare window's.
stripped() { strip -o "$build/stripped.tmp" "$1" && stat -c %s "$build/stripped.tmp" && rm -f "$build/stripped.tmp"; }
program_size=$(stripped "$build/src/zentrova-plivet")
bare_size=$(stripped "$build/bench/plivet_bare_window")
awk -v p="$program_size" -v b="$bare_size" 'BEGIN {
  printf "stripped Release binaries\n  program %d bytes (%.2f MiB)   bare window %d bytes\n", p, p / 1048576, b }'
for bench in plivet_bench_startup plivet_bench_bridge plivet_bench_files; do
  run=(env GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1 GTK_USE_PORTAL=0 NO_AT_BRIDGE=1
    "$build/bench/$bench")
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
  else
    "${run[@]}"
  fi
done
