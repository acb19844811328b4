#!/usr/bin/env bash
# The cost of the cat walking, on a private X server: CPU time and context
# switches per frame while the window moves every frame (bench/CatMovesBench.cpp).
#   BUILD=build bash bench/cat-moves.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
cmake --build "$build" --target cat_moves >/dev/null
QT_QPA_PLATFORM=xcb exec "$here/scripts/x11-session" "$build/bench/cat_moves" "$@"
