#!/usr/bin/env python3
"""A loopback ingest endpoint for the usage-statistics tests.

Prints {"port": N} once listening on 127.0.0.1, then one JSON line per request:
{"method", "path", "headers" (lower-case names), "body"}. The path picks the answer:
  /200, /400, /500 ...     answer with that status
  /slow/<ms>/<status>      wait, then answer
  /hang                    never answer (until the client goes away)
  /close                   close the connection without an answer
  /redirect                302 to /200
  /seq/<a>,<b>,...         the n-th request to this path gets the n-th answer
                           (each one of the forms above without the slash), the
                           last one repeating
"""
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_lock = threading.Lock()
_seq_counts = {}


def _record(handler, body):
    line = json.dumps({
        "method": handler.command,
        "path": handler.path,
        "headers": {k.lower(): v for k, v in handler.headers.items()},
        "body": body.decode("utf-8", "replace"),
    })
    with _lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _answer(self, status, extra=None):
        payload = b'{"ok":true}' if status == 200 else b'{"error":"test"}'
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()

    def _act(self, action):
        parts = [p for p in action.split("/") if p]
        if not parts:
            self._answer(404)
        elif parts[0] == "hang":
            # Hold the connection until the client gives up.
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
        elif parts[0] == "close":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        elif parts[0] == "redirect":
            self._answer(302, {"Location": "/200"})
        elif parts[0] == "slow" and len(parts) == 3:
            time.sleep(int(parts[1]) / 1000.0)
            self._answer(int(parts[2]))
        elif parts[0].isdigit():
            self._answer(int(parts[0]))
        else:
            self._answer(404)

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        _record(self, body)
        if self.path.startswith("/seq/"):
            answers = self.path[len("/seq/"):].split(",")
            with _lock:
                n = _seq_counts.get(self.path, 0)
                _seq_counts[self.path] = n + 1
            self._act(answers[min(n, len(answers) - 1)])
        else:
            self._act(self.path)

    do_POST = _handle
    do_GET = _handle


def _exit_with_parent():
    # The test closes our stdin when it ends (or dies): go with it.
    sys.stdin.read()
    os._exit(0)


def main():
    threading.Thread(target=_exit_with_parent, daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    sys.stdout.write(json.dumps({"port": server.server_address[1]}) + "\n")
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
