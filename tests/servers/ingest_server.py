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
import threading
import time

import loopback_http
from loopback_http import emit

_lock = threading.Lock()
_seq_counts = {}


def _record(handler, body):
    emit({
        "method": handler.command,
        "path": handler.path,
        "headers": {k.lower(): v for k, v in handler.headers.items()},
        "body": body.decode("utf-8", "replace"),
    })


class Handler(loopback_http.Handler):
    def _answer(self, status, extra=None):
        payload = b'{"ok":true}' if status == 200 else b'{"error":"test"}'
        self.send_body(status, payload, "application/json", extra)

    def _act(self, action):
        parts = [p for p in action.split("/") if p]
        if not parts:
            self._answer(404)
        elif parts[0] == "hang":
            self.hang()
        elif parts[0] == "close":
            self.drop()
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
        body = self.read_body()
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


def main():
    loopback_http.exit_with_parent()
    loopback_http.listen(Handler).serve_forever()


if __name__ == "__main__":
    main()
