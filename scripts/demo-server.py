#!/usr/bin/env python3
"""Serves the demo folder on a loopback port: python3 scripts/demo-server.py PORT.

Prints one line "serving http://127.0.0.1:PORT/" once it listens, so that a caller knows the
port is its own; exits with status 2 and says so when the port is taken.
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

    def end_headers(self):
        # The demo is edited in place: a reload must always see the files as they are.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    port = int(sys.argv[1])
    handler = functools.partial(Handler, directory=str(DEMO))
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        print(f"demo server: port {port} on 127.0.0.1 is taken ({error.strerror})", file=sys.stderr)
        sys.exit(2)
    print(f"serving http://127.0.0.1:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
