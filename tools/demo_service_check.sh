#!/usr/bin/env bash
# Quick check of the demo game and the demo service with curl; prints "ok" or what failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$here/make_demo_game.sh" "$work/pkg"
# Listings go to variables first: grep -q would end a pipe early, which pipefail counts.
listing=$(unzip -l "$work/pkg/tidal-main.zip")
grep -q ' 存档/说明.txt$' <<< "$listing" || fail "main zip contents"
listing=$(unzip -l "$work/pkg/tidal-extra.zip")
grep -q ' voice/zh-cn/intro.txt$' <<< "$listing" || fail "extra zip contents"
mkdir "$work/game"
(cd "$work/game" && unzip -q ../pkg/tidal-main.zip && [ -x tidal.exe ] &&
  env -u DISPLAY ./tidal.exe a "b c" >/dev/null) || fail "tidal.exe"
grep -qx 'argument "b c"' "$work/game/tidal-started.log" || fail "tidal-started.log"

# Starts the service with the given options; sets pid and port.
start() {
  : > "$work/out"
  python3 "$here/demo_service.py" --root "$work/pkg" --port 0 --hall-port 0 \
    --log "$work/log" "$@" > "$work/out" &
  pid=$!
  for _ in $(seq 100); do
    grep -q '^demo-service port' "$work/out" && break
    sleep 0.05
  done
  read -r _ _ port _ hall < "$work/out" || fail "service did not start"
}
stop() {
  local t0=$SECONDS rc=0
  kill -TERM "$pid"
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" -eq 0 ] && [ $((SECONDS - t0)) -le 2 ] || fail "stop: exit $rc after $((SECONDS - t0)) s"
}
base() { echo "http://127.0.0.1:$port"; }

start
json=$(curl -sS -X POST "$(base)/ConfigServer/AppConfig?channel=tdhpcgw&platform=1")
want="{\"zipbin\": {\"where\": \"$(base)/packages/tidal-main.zip\", \"version\": \"v1.0.3\"},"
want+=" \"zipext\": {\"where\": \"$(base)/packages/tidal-extra.zip\"}}"
[ "$json" = "$want" ] || fail "config: $json"
url=$(base)/packages/tidal-main.zip
# Two requests on one connection: the range reply must come on the kept-alive connection.
curl -sS -w '%{http_code} %{num_connects}\n' -o "$work/whole" "$url" \
  --next -w '%{http_code} %{num_connects}\n' -r 100- -o "$work/tail" "$url" > "$work/codes"
[ "$(tr '\n' ' ' < "$work/codes")" = "200 1 206 0 " ] || fail "codes $(cat "$work/codes")"
cmp -s "$work/whole" "$work/pkg/tidal-main.zip" || fail "whole file"
cmp -s "$work/tail" <(tail -c +101 "$work/pkg/tidal-main.zip") || fail "range bytes"
size=$(stat -c %s "$work/pkg/tidal-main.zip")
headers=$(curl -sSI -r 5- "$url")
grep -q "^Content-Range: bytes 5-$((size - 1))/$size" <<< "$headers" || fail "Content-Range"
[ "$(curl -s -o /dev/null -w '%{http_code}' -r "$size-" "$url")" = 416 ] || fail "416"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$(base)/packages/nothing.zip")" = 404 ] || fail "404"
[ "$(curl -sS -d 'data={"a":"b c"}' "$(base)/t/game/common")" = '{"code":0}' ] || fail "360 reply"
curl -sS -d '{"x":1}' "$(base)/appstartServer/appstartController/pcdownload" >/dev/null
python3 - "$hall" <<'EOF' || fail "hall upgrade"
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall(b"GET /websocket/ID HTTP/1.1\r\nHost: localhost\r\nOrigin: localhost\r\n"
          b"Upgrade: websocket\r\nConnection: Upgrade\r\n"
          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
reply = s.recv(4096)
assert b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=" in reply, reply
EOF
for _ in $(seq 50); do grep -q '^hall closed' "$work/log" && break; sleep 0.05; done
grep -qxF 'report360 data={"a":"b c"}' "$work/log" || fail "360 log"
grep -qxF 'reportqq {"x":1}' "$work/log" || fail "QQGame log"
grep -qxF 'config channel=tdhpcgw&platform=1 plain' "$work/log" || fail "config log"
grep -qxF 'package tidal-main.zip 206 range=100' "$work/log" || fail "package log"
grep -qxF 'hall /websocket/ID host=localhost origin=localhost' "$work/log" || fail "hall log"
grep -qxF 'hall closed /websocket/ID' "$work/log" || fail "hall closed log"
# A kept-alive connection and a held hall connection must not delay the stop.
exec 3<>"/dev/tcp/127.0.0.1/$hall"
printf 'GET / HTTP/1.1\r\nSec-WebSocket-Key: x\r\n\r\n' >&3
stop
exec 3<&-

start --chunked --no-extra --version v2
curl -sS --raw -X POST "$(base)/ConfigServer/AppConfig" -D "$work/headers" -o "$work/raw"
grep -qi '^Transfer-Encoding: chunked' "$work/headers" || fail "chunked header"
! grep -qi '^Content-Length' "$work/headers" || fail "Content-Length with chunks"
cmp -s <(tail -c 8 "$work/raw") <(printf '}\r\n0\r\n\r\n') || fail "chunk end"
[ "$(grep -c $'^[0-9a-f]*\r$' "$work/raw")" -ge 3 ] || fail "fewer than two chunks"
[ "$(curl -sS -X POST "$(base)/ConfigServer/AppConfig")" = \
  "{\"zipbin\": {\"where\": \"$(base)/packages/tidal-main.zip\", \"version\": \"v2\"}}" ] ||
  fail "chunked config body"
stop
echo ok
