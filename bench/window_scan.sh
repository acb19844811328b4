#!/usr/bin/env bash
# Times one window scan and one frame refresh with 50 mapped client windows in a
# private X session, and prints the X round trips each takes; then the scan of a
# forged 65,536-entry client list.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
cmake --build "$build" --target window_scan >/dev/null
exec "$here/scripts/x11-session" "$build/bench/window_scan" --benchmark_min_time=1 "$@"
