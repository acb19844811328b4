#!/usr/bin/env python3
"""An independent implementation of the friends backup file, for the tests.

  backup_tool.py seal PASSWORD SALT_HEX NONCE_HEX ITER < plaintext > envelope
  backup_tool.py open PASSWORD < envelope > plaintext      (exit 2 on failure)

Uses python3-cryptography: PBKDF2-HMAC-SHA256 to 32 bytes, AES-256-GCM with the
16-byte tag appended to the ciphertext, standard base64.
"""
import base64
import json
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def key(password, salt, iterations):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations)
    return kdf.derive(password.encode("utf-8"))


def seal(password, salt_hex, nonce_hex, iterations):
    plain = sys.stdin.buffer.read()
    salt, nonce, n = bytes.fromhex(salt_hex), bytes.fromhex(nonce_hex), int(iterations)
    ct = AESGCM(key(password, salt, n)).encrypt(nonce, plain, None)
    envelope = {"v": 1, "kdf": "pbkdf2-sha256", "iter": n,
                "salt": base64.b64encode(salt).decode(), "iv": base64.b64encode(nonce).decode(),
                "ct": base64.b64encode(ct).decode()}
    sys.stdout.write(json.dumps(envelope, indent=2, sort_keys=True))


def open_(password):
    env = json.loads(sys.stdin.buffer.read())
    if env["v"] != 1 or env["kdf"] != "pbkdf2-sha256":
        sys.exit(2)
    salt, nonce, ct = (base64.b64decode(env[k], validate=True) for k in ("salt", "iv", "ct"))
    try:
        plain = AESGCM(key(password, salt, env["iter"])).decrypt(nonce, ct, None)
    except InvalidTag:
        sys.exit(2)
    sys.stdout.buffer.write(plain)


if __name__ == "__main__":
    if sys.argv[1] == "seal":
        seal(*sys.argv[2:6])
    else:
        open_(sys.argv[2])
