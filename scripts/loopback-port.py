"""Prints a free loopback TCP port: the one saved in the file named by the first argument
while it is still free (so that a build admitting it need not be made again), else one the
system picks."""
import pathlib
import socket
import sys


def free(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return 0
        return s.getsockname()[1]


saved = pathlib.Path(sys.argv[1])
port = int(saved.read_text()) if saved.exists() else 0
print(port and free(port) or free(0))
