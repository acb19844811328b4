#!/usr/bin/env python3
"""Counts the X requests in an strace log of one client (strace -f -tt -xx -s N
-e trace=write,writev,sendmsg): per second, per request kind, and over the
seconds in which the client moved a window often (the cat walking)."""
import collections
import re
import sys

CORE = {1: "CreateWindow", 2: "ChangeWindowAttributes", 3: "GetWindowAttributes", 8: "MapWindow",
        10: "UnmapWindow", 12: "ConfigureWindow", 14: "GetGeometry", 15: "QueryTree", 16: "InternAtom",
        18: "ChangeProperty", 19: "DeleteProperty", 20: "GetProperty", 38: "QueryPointer",
        40: "TranslateCoordinates", 43: "GetInputFocus", 53: "CreatePixmap", 54: "FreePixmap",
        55: "CreateGC", 60: "FreeGC", 62: "CopyArea", 72: "PutImage", 98: "QueryExtension"}

log, fds = sys.argv[1], sys.argv[2].split(",")
call = re.compile(r'^(?:\d+\s+)?(\d\d:\d\d:\d\d)\.\d+ (write|writev|sendmsg)\((\d+)(?:<[^\[]*\[[^\]]*\]>)?, (.*)\) = (\d+)$')
chunk = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')
per_second = collections.defaultdict(collections.Counter)
per_socket = collections.Counter()
for line in open(log, errors="replace"):
    m = call.match(line.strip())
    if not m or m.group(3) not in fds:
        continue
    data = b"".join(bytes.fromhex(s.replace("\\x", "")) for s in chunk.findall(m.group(4)))
    data = data[: int(m.group(5))]
    i = 0
    while i + 4 <= len(data):
        op = data[i]
        length = int.from_bytes(data[i + 2:i + 4], "little") * 4
        if length == 0 and i + 8 <= len(data):  # big request
            length = int.from_bytes(data[i + 4:i + 8], "little") * 4
        if length == 0:
            break
        per_second[m.group(1)][CORE.get(op, "ext%d" % op if op >= 128 else "op%d" % op)] += 1
        per_socket[m.group(3)] += 1
        i += length

seconds = sorted(per_second)
if not seconds:
    sys.exit("no X requests seen")
total = collections.Counter()
for s in seconds:
    total.update(per_second[s])
walking = [s for s in seconds if per_second[s]["ConfigureWindow"] >= 5]
print("X requests: %.1f/s over %d s" % (sum(total.values()) / len(seconds), len(seconds)))
if walking:
    w = collections.Counter()
    for s in walking:
        w.update(per_second[s])
    moves = w["ConfigureWindow"]
    print("while walking (%d s with 5+ moves): %.1f requests/s, %.1f moves/s, %.1f requests per move"
          % (len(walking), sum(w.values()) / len(walking), moves / len(walking), sum(w.values()) / moves))
    print("  per move: " + ", ".join("%s %.2f" % (k, v / moves) for k, v in w.most_common(10)))
print("  per socket: " + ", ".join("fd %s %.1f/s" % (k, v / len(seconds)) for k, v in sorted(per_socket.items())))
print("  overall per second: " + ", ".join("%s %.1f" % (k, v / len(seconds)) for k, v in total.most_common(10)))
