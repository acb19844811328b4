#!/usr/bin/env bash
# The installed program updates itself from a loopback feed: it downloads a
# signed newer build, swaps it in, starts again, and the new version answers the
# presence ping. Runs inside scripts/x11-session.
set -euo pipefail
src=${MEWDRIFT_SOURCE_DIR:?}
bin=${MEWDRIFT_BINARY_DIR:?}
tmp=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "${prog_pid:-}" ] && kill "$prog_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  pkill -f "$tmp/root/bin/mewdrift" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

cmake --install "$bin" --prefix "$tmp/root" >/dev/null
old=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["CFBundleShortVersionString"])' "$tmp/root/share/mewdrift/Info.json")

# The newer build: the same tree, a higher version.
cp -a "$tmp/root" "$tmp/new"
python3 - "$tmp/new/share/mewdrift/Info.json" <<'PY'
import json, sys
p = sys.argv[1]; d = json.load(open(p)); d["CFBundleShortVersionString"] = "99.0.0"; json.dump(d, open(p, "w"))
PY
tar -czf "$tmp/new.tar.gz" -C "$tmp/new" .

python3 "$src/tests/servers/update_server.py" "new=$tmp/new.tar.gz:99.0.0" >"$tmp/server.out" &
server_pid=$!
for _ in $(seq 100); do [ -s "$tmp/server.out" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["port"])' "$tmp/server.out")
key=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["key"])' "$tmp/server.out")

# This copy's deployment values: the loopback feed and its key.
python3 - "$tmp/root/share/mewdrift/Info.json" "http://127.0.0.1:$port/feed/new" "$key" <<'PY'
import json, sys
p = sys.argv[1]; d = json.load(open(p)); d["SUFeedURL"] = sys.argv[2]; d["SUPublicEDKey"] = sys.argv[3]; json.dump(d, open(p, "w"))
PY

presence=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
ping() { curl -s --max-time 2 "http://127.0.0.1:$presence/ping" || true; }

mkdir -p "$tmp/home"
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  MEWDRIFT_PRESENCE_PORT=$presence "$tmp/root/bin/mewdrift" >"$tmp/program.log" 2>&1 &
prog_pid=$!

seen_old=""
for _ in $(seq 600); do
  answer=$(ping)
  case "$answer" in
    *"\"version\":\"$old\""*) seen_old=yes ;;
    *'"version":"99.0.0"'*)
      [ -n "$seen_old" ] || { echo "FAIL: never saw the old version answer"; exit 1; }
      kill -0 "$prog_pid" || { echo "FAIL: the updated program is not the same process"; exit 1; }
      grep -q "/archive/new" "$tmp/server.out" || { echo "FAIL: no download"; exit 1; }
      [ ! -e "$tmp/.root.staging" ] && [ ! -e "$tmp/.root.update.tar.gz" ] || { echo "FAIL: leftovers"; exit 1; }
      echo "updated from $old to 99.0.0 and answering; 1 passed, 0 failed"
      exit 0 ;;
  esac
  sleep 0.1
done
echo "FAIL: no update within 60 s; program log:"; cat "$tmp/program.log"; exit 1
