#!/usr/bin/env bash
# Ask figures that need real servers: the time from a question to its published
# answer against the loopback relay, and keyring read and write times against
# gnome-keyring in a private X session (tests/ask, run with MEWDRIFT_FIGURES=1).
#   BUILD=build bash bench/ask-figures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
cmake --build "$build" --target ask_service_test ask_keyring_test >/dev/null
export MEWDRIFT_FIGURES=1 MEWDRIFT_SOURCE_DIR="$here"
QT_QPA_PLATFORM=offscreen "$build/tests/ask_service_test" --gtest_filter='*Figure*' 2>&1 | grep -E '^(send|keyring)' || true
QT_QPA_PLATFORM=xcb "$here/scripts/x11-session" "$build/tests/ask_keyring_test" --gtest_filter='*Figure*' 2>&1 |
  grep -E '^(send|keyring)' || true
