#!/usr/bin/env bash
# What the installed program costs in each state, side by side with
# `xpenguins -n 1` in the same private X server (openbox, two other windows):
# CPU of the program and of the X server (% of one core), wake-ups a second of
# each of the program's threads, peak resident memory, and the ratios against
# the targets (asleep <= 1.0, a normal minute <= 2.0, walking <= 5.0 times
# xpenguins; X server <= 2.0 times its cost under xpenguins; <= 20 wake-ups a
# second asleep). The states:
#   asleep   the user is away (idle time over a second), the cat sleeps
#   normal   the shipped behaviour, with the user present
#   walking  slow walks with no climbs or hops, so the cat walks nearly all the time
#   speaking the shipped behaviour, with the desktop switched back and forth every
#            few seconds, so the cat usually says something (not in the default
#            states: it shows the peak memory of a minute with a speech bubble)
#   BUILD=build bash bench/cat-states.sh     [SECONDS_TO_RUN=60 per state] [CAT_LANGUAGE=ko|en|ja]
#                                            [STATES="asleep normal walking"]
# The cat's own random choices make one normal minute differ a lot from the
# next: a longer run (STATES=normal SECONDS_TO_RUN=600) gives its average.
set -euo pipefail
source "$(dirname "$0")/lib/installed-cat.bash" cat-states
command -v xpenguins >/dev/null || { echo "xpenguins is not installed (scripts/install-deps)"; exit 1; }

# One behaviour file per state, from the shipped one.
python3 - "$tmp" "$root/shared/behavior.json" <<'EOF'
import json, sys
tmp, shipped = sys.argv[1], json.load(open(sys.argv[2]))
def write(name, change):
    b = json.loads(json.dumps(shipped))
    change(b)
    json.dump(b, open(f"{tmp}/behavior-{name}.json", "w"))
# The user counts as present all along (nobody types into the private server).
def normal(b): b["idleSeconds"] = 1e9
write("normal", normal)
write("speaking", normal)
def asleep(b): b["idleSeconds"] = 1
write("asleep", asleep)
def walking(b):
    b["idleSeconds"] = 1e9
    b["motion"].update(walkSpeed=6, climbWeight=0, windowHopChance=0)
    b["annoyBudget"]["graceMinutes"] = 600
write("walking", walking)
EOF

export BENCH_TMP=$tmp BENCH_SECONDS=${SECONDS_TO_RUN:-60} BENCH_STATES=${STATES:-asleep normal walking}
"$root/scripts/x11-session" bash -c '
set -euo pipefail
tmp=$BENCH_TMP
export XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/data
unset QT_QPA_PLATFORM

# The X server of this session: the one listening on its display socket.
n=${DISPLAY#:}; n=${n%%.*}
xpid=$(ss -xlp 2>/dev/null | grep -F "/tmp/.X11-unix/X$n " | grep -o "pid=[0-9]*" | head -n1 | cut -d= -f2)
[ -n "$xpid" ] || { echo "cannot find the X server of $DISPLAY"; exit 1; }

xlogo -geometry 520x300+380+420 >/dev/null 2>&1 & one=$!
xlogo -geometry 400x260+60+160 >/dev/null 2>&1 & two=$!
sleep 1

# CPU time in nanoseconds, all threads together (the scheduler count,
# finer than the clock ticks of /proc/PID/stat).
ticks() { cat /proc/$1/task/*/schedstat 2>/dev/null | awk "{ s += \$1 } END { printf \"%.0f\", s }"; }
switches() { # thread name and context switches, one line per thread
  for t in /proc/$1/task/*; do
    printf "%s:%s %s\n" "$(tr " " "_" <"$t/comm")" "${t##*/}" \
      "$(awk "/^(voluntary|nonvoluntary)_ctxt_switches/ { s += \$2 } END { print s }" "$t/status")"
  done 2>/dev/null
}

# measure NAME PID [SECONDS]: CPU of PID and of the X server over the run, wake-ups a second per thread.
measure() {
  local name=$1 pid=$2 seconds=${3:-$BENCH_SECONDS}
  local t0 c0 x0 t1 c1 x1 before after
  before=$(switches "$pid")
  t0=$(date +%s%N); c0=$(ticks "$pid"); x0=$(ticks "$xpid")
  sleep "$seconds"
  t1=$(date +%s%N); c1=$(ticks "$pid"); x1=$(ticks "$xpid")
  after=$(switches "$pid")
  awk -v n="$name" -v c="$((c1 - c0))" -v x="$((x1 - x0))" -v ns="$((t1 - t0))" \
    "BEGIN { printf \"%-9s cpu %.3f %%  x-server %.3f %%\", n, 100 * c / ns, 100 * x / ns }" \
    | tee -a "$tmp/figures"
  # Wake-ups: context switches a second, per thread (threads that came or went are left out).
  local total=0 line
  printf "  wake-ups/s:"
  while read -r thread count; do
    local was
    was=$(printf "%s\n" "$before" | awk -v t="$thread" "\$1 == t { print \$2; exit }")
    [ -n "$was" ] || continue
    line=$(awk -v a="$count" -v b="$was" -v ns="$((t1 - t0))" "BEGIN { printf \"%.1f\", (a - b) / (ns / 1e9) }")
    total=$(awk -v a="$total" -v b="$line" "BEGIN { print a + b }")
    printf " %s %s" "$thread" "$line"
  done <<<"$after"
  printf "  (all %s)" "$total"
  echo " wakeups $total" >>"$tmp/figures"
  awk "/VmHWM/ { printf \"  peak rss %.1f MB\", \$2 / 1024 }" "/proc/$pid/status"
  echo
}

# The reference, alone with the same windows.
xpenguins -n 1 >"$tmp/xpenguins.log" 2>&1 & peng=$!
sleep 3
kill -0 "$peng" 2>/dev/null || { echo "xpenguins did not run:"; cat "$tmp/xpenguins.log"; exit 1; }
# (steady: a minute at most tells its cost)
measure xpenguins "$peng" "$(( BENCH_SECONDS < 60 ? BENCH_SECONDS : 60 ))"
kill "$peng"; wait "$peng" 2>/dev/null || true

for state in $BENCH_STATES; do
  cp "$tmp/behavior-$state.json" "$tmp/prefix/share/mewdrift/shared/behavior.json"
  # The first frame: the moment the server maps the first
  # override-redirect window of the program (the cat), stamped as the root hears of it.
  ( stdbuf -oL xev -root -event substructure 2>/dev/null |
      while IFS= read -r line; do printf "%s %s\n" "$EPOCHREALTIME" "$line"; done >"$tmp/xev-$state.log" ) &
  watcher=$!
  sleep 0.5
  start=$EPOCHREALTIME
  "$tmp/prefix/bin/mewdrift" >"$tmp/out-$state.log" 2>&1 & pid=$!
  sleep 8 # the drop-in, the landing, and for the sleeper falling asleep
  { pkill -P "$watcher"; wait "$watcher"; } 2>/dev/null || true
  first=""
  while read -r at id; do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then first=$at; break; fi
  done < <(awk "/MapNotify event/ { map = 1; at = \$1; next } map && /override YES/ { sub(/,.*/, \"\", \$5); print at, \$5 } { map = 0 }" "$tmp/xev-$state.log")
  [ -n "$first" ] || { echo "the cat never appeared"; cat "$tmp/out-$state.log"; exit 1; }
  printf "first frame %.0f ms; " "$(awk -v a="$first" -v b="$start" "BEGIN { print (a - b) * 1000 }")"
  switcher=""
  if [ "$state" = speaking ]; then
    ( while sleep 4; do xdotool set_desktop 1; sleep 0.3; xdotool set_desktop 0; done ) >/dev/null 2>&1 &
    switcher=$!
  fi
  measure "$state" "$pid"
  if [ -n "$switcher" ]; then
    kill "$switcher" 2>/dev/null; wait "$switcher" 2>/dev/null || true
    # A line drawn maps a font file.
    if grep -qE "\\.(ttf|otf|ttc|pfb)\$" "/proc/$pid/maps"; then echo "  (the cat spoke)"; else echo "  (the cat did not speak)"; fi
  fi
  kill -TERM "$pid"; wait "$pid" || true
done
kill "$one" "$two" 2>/dev/null || true

# The ratios against the targets.
awk "
  { cpu[\$1] = \$3; x[\$1] = \$6 }
  END {
    p = cpu[\"xpenguins\"]; px = x[\"xpenguins\"]
    printf \"ratios to xpenguins: asleep %.2f (target <= 1.0), normal %.2f (<= 2.0), walking %.2f (<= 5.0)\n\", cpu[\"asleep\"] / p, cpu[\"normal\"] / p, cpu[\"walking\"] / p
    printf \"x server vs xpenguins: asleep %.2f, normal %.2f, walking %.2f (<= 2.0)\n\", x[\"asleep\"] / px, x[\"normal\"] / px, x[\"walking\"] / px
  }" "$tmp/figures"
'
