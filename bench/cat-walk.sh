#!/usr/bin/env bash
# The cat's window walking the floor at the shipped pace the whole time,
# sitting still (awake, its sitting animation playing) and asleep, in a private X server with openbox, beside `xpenguins -n 1` in the
# same server: CPU of the process and of the X server (% of one core),
# wake-ups a second, and the loop's frames a second. Deterministic where
# bench/cat-states.sh follows the cat's own random choices.
#   BUILD=build bash bench/cat-walk.sh     [SECONDS_TO_RUN=20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
[[ $build = /* ]] || build="$root/$build"
cmake --build "$build" --target cat_walk_x11 >/dev/null
export BENCH_BIN=$build/bench/cat_walk_x11 BENCH_SECONDS=${SECONDS_TO_RUN:-20}
"$root/scripts/x11-session" bash -c '
set -euo pipefail
n=${DISPLAY#:}; n=${n%%.*}
xpid=$(ss -xlp 2>/dev/null | grep -F "/tmp/.X11-unix/X$n " | grep -o "pid=[0-9]*" | head -n1 | cut -d= -f2)
ticks() { cat /proc/$1/task/*/schedstat 2>/dev/null | awk "{ s += \$1 } END { printf \"%.0f\", s }"; }
# xserver CMD...: runs CMD and prints the X server CPU over its run.
xserver() {
  local t0 x0 t1 x1
  t0=$(date +%s%N); x0=$(ticks "$xpid")
  "$@"
  t1=$(date +%s%N); x1=$(ticks "$xpid")
  awk -v x="$((x1 - x0))" -v ns="$((t1 - t0))" "BEGIN { printf \"      x-server %.3f %%\n\", 100 * x / ns }"
}
peng() {
  xpenguins -n 1 >/dev/null 2>&1 & local p=$!
  sleep 2
  local c0 c1 t0 t1
  t0=$(date +%s%N); c0=$(ticks $p)
  sleep "$BENCH_SECONDS"
  t1=$(date +%s%N); c1=$(ticks $p)
  kill $p; wait $p 2>/dev/null || true
  awk -v c="$((c1 - c0))" -v ns="$((t1 - t0))" "BEGIN { printf \"xpenguins cpu %.3f %%\n\", 100 * c / ns }"
}
if command -v xpenguins >/dev/null; then xserver peng; fi
xserver "$BENCH_BIN" walk "$BENCH_SECONDS"
xserver "$BENCH_BIN" sit "$BENCH_SECONDS"
xserver "$BENCH_BIN" sleep "$BENCH_SECONDS"
'
