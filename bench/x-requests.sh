#!/usr/bin/env bash
# The X requests the installed program sends in a minute of ordinary life on a
# private X server (as bench/cat-desktop.sh runs it), counted from an strace of
# its writes to the X socket: per second overall and while the cat walks, and
# per window move.
#   BUILD=build bash bench/x-requests.sh      [SECONDS_TO_RUN=60]
set -euo pipefail
source "$(dirname "$0")/lib/installed-cat.bash" x-requests

export BENCH_TMP=$tmp BENCH_SECONDS=${SECONDS_TO_RUN:-60} BENCH_ROOT=$root
"$root/scripts/x11-session" bash -c '
set -euo pipefail
tmp=$BENCH_TMP
export XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/data
unset QT_QPA_PLATFORM
xlogo -geometry 520x300+380+420 >/dev/null 2>&1 & other=$!
sleep 1
"$tmp/prefix/bin/mewdrift" >"$tmp/out.log" 2>&1 & pid=$!
sleep 5 # the drop-in and landing
strace -f -qq -tt -xx -s 1000000 -yy -e trace=write,writev,sendmsg -p "$pid" -o "$tmp/trace" & tracer=$!
sleep "$BENCH_SECONDS"
kill -INT "$tracer"; wait "$tracer" || true
# The X sockets (Qt'"'"'s and the window scan'"'"'s): the descriptors whose peer is
# the server'"'"'s listening path.
fds=""
for pair in $(grep -o "[0-9]*<UNIX-STREAM:\[[0-9]*->[0-9]*\]>" "$tmp/trace" | sort -u | sed -E "s/^([0-9]+)<UNIX-STREAM:\[[0-9]+->([0-9]+)\]>$/\1:\2/"); do
  if awk -v inode="${pair#*:}" "\$7 == inode && /X11-unix/ { found = 1 } END { exit !found }" /proc/net/unix; then
    fds="$fds${fds:+,}${pair%%:*}"
  fi
done
[ -n "$fds" ] || { echo "no X socket found in the trace"; exit 1; }
python3 "$BENCH_ROOT/bench/x-requests.py" "$tmp/trace" "$fds"
kill -TERM "$pid"; wait "$pid" || true
kill "$other" 2>/dev/null || true
'
