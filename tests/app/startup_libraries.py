#!/usr/bin/env python3
"""The program maps at start-up only what every run needs.

Libraries for features an ordinary minute never uses (HTTP, encryption, the
sound server, the microphone, screen text, typing) are opened on first use;
a NEEDED entry for one of them would quietly bring its start-up memory back.
Usage: startup_libraries.py <program>
"""
import subprocess
import sys

program = sys.argv[1]
needed = subprocess.run(["readelf", "-d", program], check=True, capture_output=True, text=True).stdout
failures = [lib for lib in ("libQt6Network", "libcrypto", "libssl", "libpulse", "libQt6Multimedia",
                            "libatspi", "libgobject", "libxdo", "libgssapi", "libkrb5")
            if lib in needed]
for lib in failures:
    print(f"FAIL: {program} lists {lib} as NEEDED")
sys.exit(1 if failures else 0)
