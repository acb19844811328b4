#!/usr/bin/env bash
# The installed program on a private X server for a minute of ordinary life
# (one other window on the desktop to climb and hop on). Prints the time from
# start to the cat's first frame on screen, the CPU it used (% of one core, over
# the minute after it settled) and its peak resident memory.
#   BUILD=build bash bench/cat-desktop.sh      [SECONDS_TO_RUN=60]
set -euo pipefail
source "$(dirname "$0")/lib/installed-cat.bash" cat-desktop

export BENCH_TMP=$tmp BENCH_SECONDS=${SECONDS_TO_RUN:-60}
"$root/scripts/x11-session" bash -c '
set -euo pipefail
tmp=$BENCH_TMP
export XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/data
unset QT_QPA_PLATFORM
xlogo -geometry 520x300+380+420 >/dev/null 2>&1 & other=$!
sleep 1

# Start to first frame: until one of its override-redirect windows is shown.
start=$(date +%s%N)
"$tmp/prefix/bin/mewdrift" >"$tmp/out.log" 2>&1 & pid=$!
first=""
for _ in $(seq 2000); do
  for id in $(xdotool search --pid "$pid" 2>/dev/null); do
    if xwininfo -id "$id" 2>/dev/null | grep -q "Override Redirect State: yes" &&
       xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      first=$(date +%s%N); break 2
    fi
  done
done
[ -n "$first" ] || { echo "the cat never appeared"; cat "$tmp/out.log"; exit 1; }
echo "first frame: $(( (first - start) / 1000000 )) ms after start"

ticks() { awk "{print \$14 + \$15}" "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
sleep 5 # the drop-in and landing
t0=$(date +%s%N); c0=$(ticks)
sleep "$BENCH_SECONDS"
t1=$(date +%s%N); c1=$(ticks)
awk -v c="$((c1 - c0))" -v hz="$hz" -v ns="$((t1 - t0))" \
  "BEGIN { printf \"cpu: %.2f %% of one core over %.0f s\n\", 100 * c / hz / (ns / 1e9), ns / 1e9 }"
awk "/VmHWM/ { printf \"peak rss: %.1f MB\n\", \$2 / 1024 }" "/proc/$pid/status"
kill -TERM "$pid"; wait "$pid" || true
kill "$other" 2>/dev/null || true
'
