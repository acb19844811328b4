#!/usr/bin/env python3
"""Writes seal_vector.json: one provider key sealed with a fixed ephemeral
scalar and nonce to a fixed relay key, made with python3-cryptography. Run once;
the values are checked in and the client must reproduce them byte for byte."""
import base64
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402
from relay_server import DEFAULT_INFO, public_bytes, seal  # noqa: E402

SERVER_SCALAR = bytes(range(1, 33))
EPHEMERAL_SCALAR = bytes(range(0xA0, 0xC0))
NONCE = bytes(range(0x10, 0x1C))
KID = "relay-2026-01"
API_KEY = "sk-test-0123456789abcdefghijklmnopqrstuv"  # 40 bytes


def main():
    server = ec.derive_private_key(int.from_bytes(SERVER_SCALAR, "big"), ec.SECP256R1())
    eph = ec.derive_private_key(int.from_bytes(EPHEMERAL_SCALAR, "big"), ec.SECP256R1())
    sealed = seal(API_KEY, public_bytes(server), KID, eph, NONCE, DEFAULT_INFO)
    out = {
        "info": DEFAULT_INFO.decode(),
        "serverScalar": SERVER_SCALAR.hex(),
        "serverPublicKey": base64.b64encode(public_bytes(server)).decode(),
        "ephemeralScalar": EPHEMERAL_SCALAR.hex(),
        "nonce": NONCE.hex(),
        "kid": KID,
        "apiKey": API_KEY,
        "sealed": sealed,
    }
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seal_vector.json")
    with open(path, "w") as f:
        json.dump(out, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
