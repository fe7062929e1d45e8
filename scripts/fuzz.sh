#!/usr/bin/env bash
# Builds the request fuzzer with Clang and runs it over the corpus in fuzz/corpus for the given
# number of seconds (default 30). New inputs it finds go to build-fuzz/found, a crash's input
# to build-fuzz/crash-*; `bash scripts/fuzz.sh 3600` runs it for an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLIVET_FUZZ=ON -DPLIVET_TESTS=OFF >/dev/null
ninja -C build-fuzz -j "${FUZZ_JOBS:-8}" plivet_request_fuzzer
mkdir -p build-fuzz/found
# The JavaScript engine frees its values when it collects them, not when an input ends, so
# the per-input leak check would only slow every run; the unit tests check for leaks.
ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/fuzz/plivet_request_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -rss_limit_mb=4096 -detect_leaks=0 -artifact_prefix=build-fuzz/ build-fuzz/found fuzz/corpus
