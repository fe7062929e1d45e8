#!/usr/bin/env python3
"""Serves the demo folder on a loopback port: python3 scripts/demo-server.py PORT [STAND_IN].

Prints one line "serving http://127.0.0.1:PORT/" once it listens (PORT 0: one the system
picks), so that a caller knows the port is its own; exits with status 2 and says so when the
port is taken. STAND_IN, the browser stand-in the build writes (plivet-stand-in.js), is served
as /plivet-stand-in.js for the demo in a plain browser (http://127.0.0.1:PORT/?stand-in).
"""
import functools
import http.server
import pathlib
import sys

DEMO = pathlib.Path(__file__).resolve().parent.parent / "demo"


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        ".html": "text/html; charset=utf-8",
        ".css": "text/css; charset=utf-8",
        ".mjs": "text/javascript; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".md": "text/markdown; charset=utf-8",
        "": "application/octet-stream",
    }

    stand_in = None

    def translate_path(self, path):
        if self.stand_in and path.split("?", 1)[0] == "/plivet-stand-in.js":
            return self.stand_in
        return super().translate_path(path)

    def end_headers(self):
        # The demo is edited in place: a reload must always see the files as they are.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    port = int(sys.argv[1])
    if len(sys.argv) > 2:
        Handler.stand_in = str(pathlib.Path(sys.argv[2]).resolve())
    handler = functools.partial(Handler, directory=str(DEMO))
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        print(f"demo server: port {port} on 127.0.0.1 is taken ({error.strerror})", file=sys.stderr)
        sys.exit(2)
    print(f"serving http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
