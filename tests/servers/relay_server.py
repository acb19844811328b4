#!/usr/bin/env python3
"""A loopback Ask relay for the client and service tests.

Usage: relay_server.py [--info LABEL] [--path /v1/ask]
       relay_server.py open   (unseals one key, see open_command)

Prints {"port": N} once listening on 127.0.0.1, then one JSON line per request:
{"method", "path", "headers" (lower-case names), "body" (parsed JSON or null),
 "problems" (broken body rules, a list of texts), and for own-key questions
 "opened" (the provider key the relay unsealed) or "openError" (why not)}.

The question endpoint is --path; the key endpoint is that path + "/key".

Commands, one JSON object a line on standard input, each acknowledged with
{"ack": n} (n counts commands from 1):
  {"answer": {"status": 200, "body": {...} or "raw text", "delay": ms, "close": true}}
        queue the answer to the next question (none queued: 200 with a text)
  {"clear": true}           drop the queued answers
  {"rotate": true}          make a new key pair (old ones still open)
  {"keyFault": NAME|null}   break the key endpoint: noalg is fine; otheralg,
        short, long, whitespace, nopad, offcurve, hybrid, status500, notjson, nokid
The relay exits when its standard input closes.
"""
import argparse
import base64
import json
import os
import socket
import sys
import threading
import time

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

import loopback_http
from loopback_http import emit

ALG = "ECDH-P256+HKDF-SHA256+A256GCM"
DEFAULT_INFO = b"mewdrift-ask"


def strict_b64(text):
    """Standard Base64 with padding, nothing ignored; None when it is not."""
    if not isinstance(text, str) or len(text) % 4 != 0:
        return None
    try:
        raw = base64.b64decode(text, validate=True)
    except (ValueError, TypeError):
        return None
    if base64.b64encode(raw).decode() != text:
        return None
    return raw


def public_bytes(private_key):
    return private_key.public_key().public_bytes(
        serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)


def derive_key(private_key, peer_x963, info):
    peer = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), peer_x963)
    shared = private_key.exchange(ec.ECDH(), peer)
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=b"\0" * 32, info=info).derive(shared)


def seal(api_key, server_public_x963, kid, ephemeral_private, nonce, info):
    """The client's sealing, for known answers."""
    key = derive_key(ephemeral_private, server_public_x963, info)
    ct = AESGCM(key).encrypt(nonce, api_key.encode(), kid.encode())
    return {
        "kid": kid,
        "epk": base64.b64encode(public_bytes(ephemeral_private)).decode(),
        "iv": base64.b64encode(nonce).decode(),
        "ct": base64.b64encode(ct).decode(),
    }


def open_sealed(keys, byok, info):
    """(provider key, None) or (None, why)."""
    kid = byok.get("kid")
    if kid not in keys:
        return None, "unknown kid"
    epk = strict_b64(byok.get("epk"))
    iv = strict_b64(byok.get("iv"))
    ct = strict_b64(byok.get("ct"))
    if epk is None or iv is None or ct is None:
        return None, "not strict Base64"
    if len(epk) != 65 or epk[0] != 4:
        return None, "epk is not an uncompressed point"
    if len(iv) != 12:
        return None, "iv is not 12 bytes"
    if len(ct) < 16:
        return None, "ct too short"
    try:
        key = derive_key(keys[kid], epk, info)
        plain = AESGCM(key).decrypt(iv, ct, kid.encode())
    except InvalidTag:
        return None, "authentication failed"
    except ValueError as e:
        return None, "bad point: %s" % e
    try:
        return plain.decode("utf-8"), None
    except UnicodeDecodeError:
        return None, "not UTF-8"


class Relay:
    def __init__(self, info, path):
        self.info = info
        self.path = path.rstrip("/")
        self.lock = threading.Lock()
        self.keys = {}
        self.kid = None
        self.serial = 0
        self.answers = []
        self.key_fault = None
        self.rotate()

    def rotate(self):
        with self.lock:
            self.serial += 1
            self.kid = "k%d" % self.serial
            self.keys[self.kid] = ec.generate_private_key(ec.SECP256R1())

    def key_reply(self):
        with self.lock:
            fault = self.key_fault
            kid = self.kid
            pub = public_bytes(self.keys[kid])
        obj = {"kid": kid, "publicKey": base64.b64encode(pub).decode(), "alg": ALG}
        if fault == "status500":
            return 500, b'{"error":"down"}'
        if fault == "notjson":
            return 200, b"<html>key</html>"
        if fault == "noalg":
            del obj["alg"]
        elif fault == "otheralg":
            obj["alg"] = "ECDH-P384+HKDF-SHA384+A256GCM"
        elif fault == "short":
            obj["publicKey"] = base64.b64encode(pub[:64]).decode()
        elif fault == "long":
            obj["publicKey"] = base64.b64encode(pub + b"\0").decode()
        elif fault == "whitespace":
            b = obj["publicKey"]
            obj["publicKey"] = b[:40] + "\n" + b[40:]
        elif fault == "nopad":
            obj["publicKey"] = obj["publicKey"].rstrip("=")
        elif fault == "offcurve":
            obj["publicKey"] = base64.b64encode(pub[:64] + bytes([pub[64] ^ 1])).decode()
        elif fault == "hybrid":
            obj["publicKey"] = base64.b64encode(bytes([6 + (pub[64] & 1)]) + pub[1:]).decode()
        elif fault == "nokid":
            del obj["kid"]
        return 200, json.dumps(obj).encode()

    def check(self, headers, body, record):
        problems = []
        if headers.get("content-type") != "application/json":
            problems.append("Content-Type is %r" % headers.get("content-type"))
        if "authorization" in headers:
            problems.append("Authorization header sent")
        if "cookie" in headers:
            problems.append("Cookie sent")
        if not isinstance(body, dict):
            problems.append("body is not a JSON object")
            return problems
        for k in ("install_id", "question", "lang", "length"):
            if not isinstance(body.get(k), str):
                problems.append("%s missing" % k)
        if body.get("lang") not in ("ko", "en", "ja"):
            problems.append("lang %r" % body.get("lang"))
        if body.get("length") not in ("short", "normal", "long"):
            problems.append("length %r" % body.get("length"))
        if "context" in body and (not isinstance(body["context"], str) or body["context"] == ""):
            problems.append("empty context sent")
        if "audio" in body:
            a = body["audio"]
            if not isinstance(a, dict) or a.get("format") != "wav" or strict_b64(a.get("data")) is None:
                problems.append("audio malformed")
            if body.get("mode") == "test":
                problems.append("audio with a test")
        if "mode" in body and (body["mode"] != "test" or body.get("question") != "ping" or "byok" not in body):
            problems.append("mode %r with question %r" % (body["mode"], body.get("question")))
        if "byok" in body:
            b = body["byok"]
            if not isinstance(b, dict) or any(not isinstance(b.get(k), str)
                                              for k in ("provider", "model", "kid", "epk", "iv", "ct")):
                problems.append("byok malformed")
            else:
                with self.lock:
                    keys = dict(self.keys)
                opened, why = open_sealed(keys, b, self.info)
                if why is None:
                    record["opened"] = opened
                else:
                    record["openError"] = why
        return problems


def make_handler(relay):
    class Handler(loopback_http.Handler):
        def setup(self):
            super().setup()
            # Headers and body go out in two writes: without this, Nagle and the
            # client's delayed ACK add 40 ms to every answer.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def _send(self, status, payload):
            try:
                self.send_body(status, payload, "application/json")
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True  # the client gave up (cancel, time-out)

        def _record(self, body_bytes):
            headers = {k.lower(): v for k, v in self.headers.items()}
            try:
                body = json.loads(body_bytes) if body_bytes else None
            except ValueError:
                body = None
            rec = {"method": self.command, "path": self.path, "headers": headers, "body": body}
            return headers, body, rec

        def do_GET(self):
            _, _, rec = self._record(b"")
            emit(rec)
            if self.path == relay.path + "/key":
                self._send(*relay.key_reply())
            else:
                self._send(404, b'{"error":"not_found"}')

        def do_POST(self):
            body_bytes = self.read_body()
            headers, body, rec = self._record(body_bytes)
            if self.path != relay.path:
                emit(rec)
                self._send(404, b'{"error":"not_found"}')
                return
            rec["problems"] = relay.check(headers, body, rec)
            with relay.lock:
                answer = relay.answers.pop(0) if relay.answers else None
            emit(rec)
            if answer is None:
                answer = {"status": 200, "body": {"text": "hello", "used": 1, "limit": 3, "byok": True}}
            if answer.get("delay"):
                time.sleep(answer["delay"] / 1000.0)
            if answer.get("close"):
                self.drop()
                return
            if answer.get("rotate"):
                relay.rotate()
            payload = answer.get("body", {})
            payload = payload.encode() if isinstance(payload, str) else json.dumps(payload).encode()
            self._send(int(answer.get("status", 200)), payload)

    return Handler


def read_commands(relay):
    n = 0
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        cmd = json.loads(line)
        if "answer" in cmd:
            with relay.lock:
                relay.answers.append(cmd["answer"])
        if cmd.get("clear"):
            with relay.lock:
                relay.answers = []
        if cmd.get("rotate"):
            relay.rotate()
        if "keyFault" in cmd:
            with relay.lock:
                relay.key_fault = cmd["keyFault"]
        n += 1
        emit({"ack": n})
    os._exit(0)


def open_command():
    """relay_server.py open: reads {"serverScalar": hex, "info": text, "sealed": {...}}
    from standard input and prints {"opened": key} or {"openError": why}."""
    req = json.load(sys.stdin)
    private = ec.derive_private_key(int(req["serverScalar"], 16), ec.SECP256R1())
    # The key is filed under whatever kid the sealed key names.
    opened, why = open_sealed({req["sealed"]["kid"]: private}, req["sealed"], req["info"].encode())
    print(json.dumps({"opened": opened} if why is None else {"openError": why}))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "open":
        open_command()
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--info", default=DEFAULT_INFO.decode())
    parser.add_argument("--path", default="/v1/ask")
    args = parser.parse_args()
    relay = Relay(args.info.encode(), args.path)
    server = loopback_http.listen(make_handler(relay))
    threading.Thread(target=read_commands, args=(relay,), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
