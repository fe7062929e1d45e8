#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors (again with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the program alone admitting the demo's origin), checks the
# formatting and runs every test under a private Xvfb display and a private D-Bus session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

jobs=$(nproc)

echo "== format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The demo test serves the demo on a loopback port and runs a program built to admit that
# origin: the last run's port while it is free (no rebuild), else one the system picks.
demo_port=$(python3 scripts/loopback-port.py build-ci-demo/port)

echo "== build"
cmake -S . -B build-ci -G Ninja -DPLIVET_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLIVET_DEMO_PROGRAM="$PWD/build-ci-demo/src/zentrova-plivet" -DPLIVET_DEMO_PORT="$demo_port" >/dev/null
ninja -C build-ci -j "$jobs"
cmake -S . -B build-asan -G Ninja -DPLIVET_WERROR=ON -DPLIVET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C build-asan -j "$jobs" plivet_unit_tests
cmake -S . -B build-ci-demo -G Ninja -DPLIVET_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLIVET_TESTS=OFF -DPLIVET_TRUSTED_ORIGINS="http://127.0.0.1:$demo_port" >/dev/null
ninja -C build-ci-demo -j "$jobs" zentrova-plivet
echo "$demo_port" >build-ci-demo/port

echo "== request fuzzer, a short run over its corpus (bash scripts/fuzz.sh <seconds> for longer)"
FUZZ_JOBS="$jobs" bash scripts/fuzz.sh 20 2>&1 | tail -n 8

echo "== private display and session bus"
display_file=$(mktemp)
# Xvfb picks a free display number itself and writes it to the file once it is ready.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
display_number=$(head -n 1 "$display_file")
bus_address_file=$(mktemp)
# A configuration of the tests' own: the bus starts only their services, never the desktop
# services this machine has (tests/support/bus/).
dbus-daemon --config-file=build-ci/tests/session-bus.conf --fork --print-address=1 --print-pid=1 >"$bus_address_file"
bus_address=$(sed -n 1p "$bus_address_file")
bus_pid=$(sed -n 2p "$bus_address_file")
cleanup() { kill "$xvfb_pid" "$bus_pid" 2>/dev/null || true; rm -f "$bus_address_file" "$display_file"; }
trap cleanup EXIT
export DISPLAY=":$display_number" DBUS_SESSION_BUS_ADDRESS="$bus_address"

# WebKit builds its web-process sandbox from namespaces, as the program's own check does here.
# Where the kernel refuses them (inside a plain chroot, say), the pages of the tests run without
# it, and the tests of the sandbox itself say that they are skipped and why.
if ! sandbox_refusal=$(bwrap --unshare-pid --unshare-uts --unshare-net --die-with-parent \
    --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp -- /bin/true 2>&1); then
  echo "== the web sandbox cannot start on this machine: ${sandbox_refusal:-bwrap failed}"
  echo "   every test runs its pages without it (ZENTROVA_DISABLE_SANDBOX=1); its own tests are skipped"
  export ZENTROVA_DISABLE_SANDBOX=1 PLIVET_TESTS_WITHOUT_SANDBOX="${sandbox_refusal:-bwrap failed}"
fi

echo "== unit tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -R '^unit'

echo "== all tests"
ctest --test-dir build-ci --output-on-failure -j 2
