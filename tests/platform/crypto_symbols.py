#!/usr/bin/env python3
"""Every libcrypto function the program calls resolves in the installed
libcrypto.so.3, and the program does not load libcrypto at start-up.

A name that fails to resolve would only show when a user first encrypts,
restores a backup or checks an update, so each one is looked up here.
Usage: crypto_symbols.py <source dir> <program>
"""
import ctypes
import pathlib
import re
import subprocess
import sys

source, program = pathlib.Path(sys.argv[1]), sys.argv[2]
call = re.compile(r"\bCRYPTO(?:_DELETER\(\s*\w+\s*,\s*\w+\s*,|\()\s*(\w+)\s*\)")
names = {}
for folder in ("app", "ask", "cat", "config", "friends", "house", "platform"):
    for path in sorted((source / folder).rglob("*")):
        if path.suffix not in (".cpp", ".h") or path.name == "Crypto.h":
            continue
        for name in call.findall(path.read_text(encoding="utf-8")):
            names.setdefault(name, path.relative_to(source))

failures = []
if len(names) < 40:
    failures.append(f"only {len(names)} libcrypto names found in the sources: is the pattern stale?")
lib = ctypes.CDLL("libcrypto.so.3")
for name, where in sorted(names.items()):
    if not hasattr(lib, name):
        failures.append(f"{where}: {name} is not exported by libcrypto.so.3 (a macro?)")

needed = subprocess.run(["readelf", "-d", program], check=True, capture_output=True, text=True).stdout
if "libcrypto" in needed:
    failures.append(f"{program} still lists libcrypto as NEEDED")

print(f"{len(names)} libcrypto functions checked")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
