"""What the session tests share: a loopback web server, waiting on conditions, a private
session bus, and the program started with a home of its own."""

import http.server
import os
import subprocess
import tempfile
import threading
import time


# A page's script that starts the download of /report.csv by itself (a page may).
DOWNLOAD_REPORT = """const a = document.createElement('a');
a.href = '/report.csv';
a.download = 'report.csv';
document.body.append(a);
a.click();
"""


def wait_until(condition, timeout=30.0, step=0.1):
    """Calls `condition` until it answers something true or `timeout` seconds pass; answers
    its last answer."""
    deadline = time.monotonic() + timeout
    while True:
        answer = condition()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(step)


class WebServer:
    """Serves `pages` ({path: (content type, body)}) on a loopback port; a body that is a
    callable is called with the request handler instead. Counts the requests per path and
    keeps their query strings."""

    def __init__(self, pages):
        self.pages = pages
        self.hits = {}
        self.queries = {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path, _, query = self.path.partition("?")
                server.hits[path] = server.hits.get(path, 0) + 1
                server.queries.setdefault(path, []).append(query)
                page = server.pages.get(path)
                if page is None:
                    self.send_error(404)
                elif callable(page):
                    page(self)
                else:
                    kind, body = page
                    data = body.encode()
                    self.send_response(200)
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class SessionBus:
    """A D-Bus session bus of the test's own, so that what it starts there (the accessibility
    bus) reaches no other test; it starts only the tests' own services."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + os.environ["PLIVET_TEST_BUS_CONFIG"], "--nofork",
             "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def program_environment(home, server_url, extra=None):
    """The environment the program is started with: a home of its own, the given server
    address and the settings every test run uses."""
    env = {
        "HOME": home,
        "ZENTROVA_SERVER_URL": server_url,
        "GSETTINGS_BACKEND": "memory",
        "GTK_USE_PORTAL": "0",
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "LANG": "C.UTF-8",
    }
    # A machine where the sandbox cannot start runs the tests without it (see scripts/test.sh).
    for name in ("PATH", "DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "ZENTROVA_DISABLE_SANDBOX"):
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(extra or {})
    return env


def temporary_home():
    return tempfile.TemporaryDirectory(prefix="plivet-session-")
