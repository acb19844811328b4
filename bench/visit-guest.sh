#!/usr/bin/env bash
# The installed program hosting a friend's cat on a private X server, with the
# loopback friends server: CPU (% of one core) and resident memory over a span
# without a guest and over the same span with one, the friends-server requests
# per 20-second tick at rest, and the time from the delivering fetch to the
# guest's name tag on screen (seen from outside, so it includes the polling).
#   BUILD=build-test bash bench/visit-guest.sh      [SECONDS_TO_RUN=60]
# Needs the build's tests/visit_driver (a test build).
set -euo pipefail
source "$(dirname "$0")/lib/installed-cat.bash" visit-guest

export BENCH_TMP=$tmp BENCH_SECONDS=${SECONDS_TO_RUN:-60} BENCH_ROOT=$root BENCH_BUILD=$build
"$root/scripts/x11-session" bash -c '
set -euo pipefail
tmp=$BENCH_TMP; root=$BENCH_ROOT; driver=$BENCH_BUILD/tests/visit_driver
unset QT_QPA_PLATFORM
# The server goes when its stdin closes: we hold the writing end.
mkfifo "$tmp/server.in"
python3 "$root/tests/servers/friends_server.py" <"$tmp/server.in" >"$tmp/server.log" 2>/dev/null & server=$!
exec 3>"$tmp/server.in"
for _ in $(seq 100); do grep -q port "$tmp/server.log" 2>/dev/null && break; sleep 0.1; done
port=$(head -1 "$tmp/server.log" | python3 -c "import json,sys; print(json.load(sys.stdin)[\"port\"])")
curl -s -X POST -d "{\"visit_minutes\": 5}" "http://127.0.0.1:$port/control" >/dev/null
shared=$tmp/prefix/share/mewdrift/shared
python3 - "$shared/friends.json" "$port" <<PY
import json, sys
p = sys.argv[1]; c = json.load(open(p))
c.update(endpoint="http://127.0.0.1:%s/v1" % sys.argv[2], visitMinutes=5, pollSeconds=1)
json.dump(c, open(p, "w"))
PY
as_user() { local home=$1; shift; XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run "$@"; }
mkdir -p "$tmp/a/run" "$tmp/home/run"; chmod 700 "$tmp/a/run" "$tmp/home/run"
code=$(as_user "$tmp/a" "$driver" "$shared" invite Host)
as_user "$tmp/home" "$driver" "$shared" accept "$code" Guesty
as_user "$tmp/a" "$driver" "$shared" refresh >/dev/null

export XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/data XDG_RUNTIME_DIR=$tmp/home/run
"$tmp/prefix/bin/mewdrift" >"$tmp/out.log" 2>&1 & pid=$!
ticks() { awk "{print \$14 + \$15}" "/proc/$pid/stat"; }
rss() { awk "/VmRSS/ { printf \"%.1f MB\", \$2 / 1024 }" "/proc/$pid/status"; }
requests() { grep -c "\"method\"" "$tmp/server.log" || true; }
hz=$(getconf CLK_TCK)
span() { # label
  local t0 c0 r0 t1 c1 r1
  t0=$(date +%s%N); c0=$(ticks); r0=$(requests)
  sleep "$BENCH_SECONDS"
  t1=$(date +%s%N); c1=$(ticks); r1=$(requests)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v ns="$((t1 - t0))" -v l="$1" -v r="$((r1 - r0))" -v m="$(rss)" \
    "BEGIN { s = ns / 1e9; printf \"%s: cpu %.2f %% of one core over %.0f s, rss %s, %d requests (%.2f per tick)\n\", l, 100 * c / hz / s, s, m, r, r / (s / 20) }"
}
sleep 8 # the drop-in and landing
span "no guest"

tag() { for id in $(xdotool search --pid "$pid" 2>/dev/null); do
  xwininfo -id "$id" 2>/dev/null | awk "/Map State: IsViewable/ {v=1} /Height:/ {h=\$2} /Width:/ {w=\$2} END {exit !(v && h >= 14 && h <= 30 && w > 2 * h)}" && return 0
done; return 1; }
fetches() { grep -c "\\\\\"fetch\\\\\"" "$tmp/server.log" || true; }
as_user "$tmp/a" "$driver" "$shared" send nero
f0=$(fetches)
while [ "$(fetches)" = "$f0" ]; do sleep 0.005; done
t_fetch=$(date +%s%N)
until tag; do :; done
t_tag=$(date +%s%N)
echo "fetch to name tag on screen: $(( (t_tag - t_fetch) / 1000000 )) ms (outside view, includes the reply and xdotool polling)"
sleep 3
span "with a guest"
awk "/VmHWM/ { printf \"peak rss: %.1f MB\n\", \$2 / 1024 }" "/proc/$pid/status"
kill -TERM "$pid"; wait "$pid" || true
exec 3>&-
wait "$server" || true
'
