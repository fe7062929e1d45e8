#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it: lintian (no errors allowed), then installs
# it with apt-get, starts the installed program from the PATH under a private Xvfb until its
# window appears and its start page has gone to a loopback stand-in for the server, removes
# the package again and checks that none of its files is left.
# The package is written to build-package/; the installed system is left as it was found.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

build=build-package
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

echo "== build with Debian's hardening flags"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
# The prefix the package installs to, so that paths compiled into the program agree with it.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIVET_TESTS=OFF \
  -DPLIVET_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
ninja -C "$build" -j 8
rm -f "$build"/zentrova-plivet_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zentrova-plivet_*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Installed-Size
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$'
stripped=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/zentrova-plivet | wc -c)
echo "stripped program: $stripped bytes ($(awk "BEGIN{printf \"%.2f\", $stripped/1048576}") MiB)"

echo "== lintian"
# Lintian advises against running as root: as root, run it as nobody on a readable copy.
lint_dir=$(mktemp -d)
chmod 755 "$lint_dir"
install -m 644 "$deb" "$lint_dir/"
lint_cmd=(lintian)
[ "$(id -u)" -ne 0 ] || lint_cmd=(runuser -u nobody -- env HOME="$lint_dir" lintian)
lintian_out=$("${lint_cmd[@]}" --display-info --tag-display-limit 0 "$lint_dir/$(basename "$deb")" 2>&1 || true)
rm -rf "$lint_dir"
echo "${lintian_out:-no tags}"
if grep -q '^E: ' <<<"$lintian_out"; then
  echo "lintian reports errors" >&2
  exit 1
fi
# Not even a hint about the desktop entry: the menus show what it says.
if grep -E '^[A-Z]: ' <<<"$lintian_out" | grep -q 'desktop-entry\|\.desktop'; then
  echo "lintian has something to say about the desktop entry" >&2
  exit 1
fi

echo "== install, start from the PATH, remove"
files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|')
installed=0
# The program runs as the caller, in namespaces only root may make.
as_caller=()
[ "$(id -u)" -eq 0 ] || as_caller=(setpriv "--reuid=$(id -u)" "--regid=$(id -g)" --init-groups)
display_file=$(mktemp)
home=$(mktemp -d)
xvfb_pid="" program_pid="" server_pid=""
cleanup() {
  [ -z "$program_pid" ] || kill -KILL "$program_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$display_file" "$home"
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 purge -y -qq zentrova-plivet >/dev/null || true
  fi
}
trap cleanup EXIT

# Another engineer's apt-get may hold the lock: wait for it rather than fail.
installed=1
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb" >/dev/null
dpkg-query -W -f='installed ${Package} ${Version}\n' zentrova-plivet
command -v zentrova-plivet

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$display_file")"
# A loopback stand-in for the hosted editor, on a port the system picks: the start page must
# hand the window over to it.
server_log="$home/server.log"
python3 -u - "$server_log" >"$home/server.port" 2>/dev/null <<'PY' &
import http.server, sys
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a") as log:
            log.write(self.path + "\n")
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<!doctype html><title>hosted</title>")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Page)
print(server.server_address[1])
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$home/server.port" ] && break; sleep 0.1; done
# In process and mount namespaces of its own, as a desktop session of its own: whatever the
# program's session bus starts (the desktop's portals) ends with it, and whatever they mount
# (the document portal's file system) is unmounted with it.
"${sudo_cmd[@]}" unshare --pid --fork --kill-child --mount-proc --mount --propagation private -- \
  "${as_caller[@]}" env HOME="$home" \
  ZENTROVA_SERVER_URL="http://127.0.0.1:$(cat "$home/server.port")/plivet.php" NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1 DISPLAY="$DISPLAY" \
  dbus-run-session -- zentrova-plivet >"$home/out.log" 2>&1 &
program_pid=$!
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --class zentrova-plivet 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "the installed program showed no window" >&2
  cat "$home/out.log" >&2
  exit 1
fi
echo "window $window: \"$(xdotool getwindowname "$window")\", class $(xprop -id "$window" WM_CLASS | cut -d= -f2)"
for _ in $(seq 300); do grep -qx /plivet.php "$server_log" 2>/dev/null && break; sleep 0.1; done
if ! grep -qx /plivet.php "$server_log" 2>/dev/null; then
  echo "the installed program's start page did not go to the server address" >&2
  cat "$home/out.log" >&2
  exit 1
fi
echo "the start page handed the window over to the server address"
# The processes of the program's session: those on its home.
session_processes() { grep -lsz "^HOME=$home\$" /proc/[0-9]*/environ | cut -d/ -f3 | tr '\n' ' ' || true; }
echo "its session runs: $(for pid in $(session_processes); do cat "/proc/$pid/comm" 2>/dev/null; done | sort -u | tr '\n' ' ')"
# unshare waits out SIGTERM for its child; killed, it takes the namespaces and all in them along.
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
# Nothing of that session is left: no process on its home (the namespace's processes end as
# the kernel gets to them, so they get a moment), nothing mounted under it.
left_running=""
for _ in $(seq 100); do
  left_running=$(session_processes)
  [ -z "$left_running" ] && break
  sleep 0.1
done
if [ -n "$left_running" ]; then
  echo "left running:" >&2
  for pid in $left_running; do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null && echo
  done >&2
  exit 1
fi
if findmnt -rn -o TARGET | grep -q "^$home\(/\|\$\)"; then
  echo "left mounted: $(findmnt -rn -o TARGET | grep "^$home")" >&2
  exit 1
fi
echo "the program's session ended whole: no process and no mount left on its home"

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 purge -y -qq zentrova-plivet >/dev/null
installed=0
left=0
while read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then echo "left behind: $f" >&2; left=1; fi
done <<<"$files"
if dpkg-query -W zentrova-plivet >/dev/null 2>&1 &&
  [ "$(dpkg-query -W -f='${db:Status-Status}' zentrova-plivet)" != not-installed ]; then
  echo "dpkg still knows the package" >&2
  left=1
fi
[ "$left" = 0 ] || exit 1
echo "removed: none of the package's $(wc -l <<<"$files") files is left"
