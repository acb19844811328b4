"""What the loopback HTTP servers of the tests share.

Each server listens on 127.0.0.1 on a free port, says {"port": N, ...} as its
first line on standard output and then one JSON line per event; the test reads
those lines. The handler base answers HTTP/1.1 quietly (no request log on
standard error) and knows the misbehaviours the tests ask for: a connection
held open without an answer, or dropped without one.
"""
import json
import os
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
import time

_out_lock = threading.Lock()


def emit(obj):
    """One JSON line on standard output, whole, whatever thread writes it."""
    with _out_lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send_body(self, status, payload, content_type, headers=None, length=None):
        """An answer with its length (`length` overrides it, for a short body)."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload) if length is None else length))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()

    def hang(self):
        """Holds the connection without an answer until the client gives up."""
        self.connection.settimeout(0.2)
        deadline = time.time() + 120
        while time.time() < deadline:
            try:
                if self.connection.recv(1, socket.MSG_PEEK) == b"":
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        self.close_connection = True

    def drop(self):
        """Closes the connection without an answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def exit_with_parent():
    """Ends this process when the test closes our standard input (or dies)."""
    def wait():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=wait, daemon=True).start()


def listen(handler, **announce):
    """A server on a free loopback port, announced with `announce` added."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    emit(dict({"port": server.server_address[1]}, **announce))
    return server
