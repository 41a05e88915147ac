#!/usr/bin/env bash
# Two behaviours of nginx's link shaping that a downloader with several connections depends
# on, measured against a private nginx on 127.0.0.1 (see bench/README-link.md):
#  1. limit_rate (20m) is counted per request: the allowance is limit_rate × (seconds since the
#     request began + 1) − bytes sent. Is a run of small range requests on one kept-alive
#     connection then faster than the rate? One 200 MiB request against 50 of 4 MiB
#     each (and 200 of 1 MiB).
#  2. limit_conn 1 (at limit_rate 80m): a client drops its connection in the middle of a body
#     and at once opens another with a range request. How often is that one refused (503)
#     because nginx has not yet released the first, and after what pause does it pass?
#
#   bench/nginx-facts.sh        (TRIES, default 20: attempts per pause in 2.)
set -euo pipefail

tries=${TRIES:-20}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for tool in nginx curl python3 timeout; do
  command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 2; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

work=$(mktemp -d "${TMPDIR:-/tmp}/zid-nginx-facts-XXXXXX")
rate_pid=
conn_pid=
. "$here/bench/nginx.sh"
cleanup() {
  stop_pid "$rate_pid"
  stop_pid "$conn_pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/root/big.bin"
NGINX_RATE=20m start_nginx "$work/nginx-rate" "$work/root" big.bin
rate_pid=$nginx_pid
rate_url="http://127.0.0.1:$nginx_port/big.bin"
NGINX_RATE=80m NGINX_CONN=1 start_nginx "$work/nginx-conn" "$work/root" big.bin
conn_pid=$nginx_pid
conn_port=$nginx_port

echo "1. limit_rate 20m, one connection"
read -r speed connects < <(timeout 60 curl -s -o /dev/null -w '%{speed_download} %{num_connects}\n' \
  "$rate_url")
printf '   %-42s %6.1f MB/s (%s connection)\n' "one request of 200 MiB:" \
  "$(echo "$speed / 1000000" | bc -l)" "$connects"
# Ranges one after the other (50 of 4 MiB, 200 of 1 MiB); curl keeps the connection between
# the URLs.
for mib in 4 1; do
  count=$((200 / mib)) piece=$((mib * 1048576))
  args=()
  for i in $(seq 0 $((count - 1))); do
    [ "$i" = 0 ] || args+=(--next)
    args+=(-s -o /dev/null -w '%{num_connects}\n' -r "$((i * piece))-$((i * piece + piece - 1))"
      "$rate_url")
  done
  start=$EPOCHREALTIME
  connects=$(timeout 60 curl "${args[@]}" | paste -sd+ | bc)
  end=$EPOCHREALTIME
  printf '   %-42s %6.1f MB/s (%s connection(s) opened)\n' \
    "$count range requests of $mib MiB, kept alive:" \
    "$(echo "209715200 / ($end - $start) / 1000000" | bc -l)" "$connects"
done

echo "2. limit_conn 1 at limit_rate 80m: drop a connection mid-body, open another at once"
timeout 120 python3 - "$conn_port" "$tries" << 'PY'
import socket, sys, time
port, tries = int(sys.argv[1]), int(sys.argv[2])

def request(extra=""):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % extra).encode())
    return s

def status(s):
    head = b""
    while b"\r\n" not in head:
        part = s.recv(4096)
        if not part:
            break
        head += part
    return head.split(b" ", 2)[1].decode() if head.count(b" ") >= 2 else "none"

for pause_ms in (0, 10, 50, 200):
    refused = 0
    for _ in range(tries):
        first = request()
        got = 0
        while got < 8 << 20:  # 8 MiB into the body, about 0.1 s at 80 MB/s
            part = first.recv(1 << 20)
            if not part:
                break
            got += len(part)
        first.close()
        time.sleep(pause_ms / 1000)
        second = request("Range: bytes=%d-%d\r\n" % (got, got + 65535))
        if status(second) == "503":
            refused += 1
        second.close()
        time.sleep(0.3)  # the second connection released before the next try
    print("   pause %3d ms: %2d of %d new connections refused with 503" % (pause_ms, refused, tries))
PY
