#!/usr/bin/env python3
"""A loopback update feed for the self-update tests.

Usage: update_server.py NAME=ARCHIVE.tar.gz:VERSION ...
Generates an Ed25519 key, prints {"port": N, "key": "<base64 raw public key>"} once
listening on 127.0.0.1, then one JSON line per request {"path"}.

  /feed/<name>              the feed for that archive, correctly signed
  /feed/<name>/badsig       signed over other bytes
  /feed/<name>/as/<version> announces another version (e.g. a rollback)
  /feed/<name>/truncated    the archive is cut short and the connection closed
  /feed/<name>/oversized    the archive is longer than announced
  /feed/redirect/<name>     302 to the good feed
  /archive/<name>[/<how>]   the bytes
"""
import base64
import json
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

import loopback_http
from loopback_http import emit

KEY = Ed25519PrivateKey.generate()
PUBLIC = KEY.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
ARCHIVES = {}


class Handler(loopback_http.Handler):
    def _send(self, status, body, length=None, extra=None):
        self.send_body(status, body, "application/octet-stream", extra, length)

    def do_GET(self):
        emit({"path": self.path})
        parts = [p for p in self.path.split("/") if p]
        port = self.server.server_address[1]
        if len(parts) >= 3 and parts[0] == "feed" and parts[1] == "redirect":
            self._send(302, b"", extra={"Location": "http://127.0.0.1:%d/feed/%s" % (port, parts[2])})
            return
        if len(parts) >= 2 and parts[0] in ("feed", "archive") and parts[1] in ARCHIVES:
            data, version = ARCHIVES[parts[1]]
            how = parts[2] if len(parts) > 2 else ""
            if parts[0] == "feed":
                signed = data + b"forged" if how == "badsig" else data
                announced = parts[3] if how == "as" and len(parts) > 3 else version
                feed = {
                    "version": announced,
                    "url": "http://127.0.0.1:%d/archive/%s/%s" % (port, parts[1], how),
                    "size": len(data),
                    "signature": base64.b64encode(KEY.sign(signed)).decode(),
                }
                self._send(200, json.dumps(feed).encode())
                return
            if how == "truncated":
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            if how == "oversized":
                self._send(200, data + b"\0" * 4096)
                return
            self._send(200, data)
            return
        self._send(404, b"")


def main():
    for arg in sys.argv[1:]:
        name, rest = arg.split("=", 1)
        path, version = rest.rsplit(":", 1)
        with open(path, "rb") as f:
            ARCHIVES[name] = (f.read(), version)
    loopback_http.listen(Handler, key=base64.b64encode(PUBLIC).decode()).serve_forever()


if __name__ == "__main__":
    main()
