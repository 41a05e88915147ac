#!/usr/bin/env bash
# First-paint benchmark: the time from starting the downloader (manual design, as a user
# starts it) to its window's first pixels reaching a private Xvfb. The program is started with
# bench/first-paint-shim.cpp preloaded, which stamps its first xcb_put_image; the start is
# stamped by this script just before the exec. The demo service on 127.0.0.1 answers the
# configuration request the window makes while it is built. Each run gets a fresh HOME and
# runtime folder; the downloader is ended by its pid once it has painted.
#
#   bench/first-paint.sh [BUILD_DIR]        (default: build)
#
# Environment: ROUNDS (default 15); PROFILE_CMD, a command put before the downloader's (for
# instance "perf record -g -o FILE"). Needs BUILD_DIR/zid-downloader and zid-brand, Xvfb,
# python3 and a C++ compiler (the shim is built here, into the scratch folder).
set -euo pipefail

build=${1:-build}
rounds=${ROUNDS:-15}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$build" 2> /dev/null && pwd) || { echo "no build folder $1" >&2; exit 2; }
for program in zid-downloader zid-brand; do
  [ -x "$build/$program" ] || { echo "no $build/$program: bash tools/build.sh build" >&2; exit 2; }
done
for tool in Xvfb python3 c++; do
  command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 2; }
done
unset http_proxy HTTP_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

work=$(mktemp -d "${TMPDIR:-/tmp}/zid-first-paint-XXXXXX")
service_pid=
xvfb_pid=
ours_pid=
. "$here/bench/nginx.sh"
. "$here/bench/demo-service.sh"
cleanup() {
  stop_pid "$ours_pid"
  stop_pid "$service_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

c++ -O2 -shared -fPIC -o "$work/shim.so" "$here/bench/first-paint-shim.cpp" -ldl

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp 3> "$work/display" 2> /dev/null &
xvfb_pid=$!
read -r -t 10 number < "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/pkgs"
printf '{"zipbin": {"where": "http://127.0.0.1:9/none.zip", "version": "v1.0.3"}}' \
  > "$work/config.json"
start_demo_service "$work" "$work/pkgs" "$work/config.json"
ours="$work/zid-downloader"
"$build/zid-brand" --in "$build/zid-downloader" --out "$ours" --auto-mode 0 --channel-name none \
  --config-url "http://127.0.0.1:$service_port/ConfigServer/AppConfig?channel=tdhpcgw&platform=1"

for round in $(seq "$rounds"); do
  rm -rf "$work/home" "$work/run" "$work/painted"
  mkdir -p "$work/home" "$work/run"
  chmod 0700 "$work/run"
  start=$EPOCHREALTIME
  env -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u DBUS_SESSION_BUS_ADDRESS \
    DISPLAY=":$number" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" ZID_BACKEND= \
    LD_PRELOAD="$work/shim.so" ZID_FIRST_PAINT_LOG="$work/painted" \
    ${PROFILE_CMD:-} "$ours" > /dev/null 2> "$work/ours.err" &
  ours_pid=$!
  for _ in $(seq 1000); do
    [ -s "$work/painted" ] && break
    kill -0 "$ours_pid" 2> /dev/null || break
    sleep 0.01
  done
  stop_pid "$ours_pid"
  ours_pid=
  [ -s "$work/painted" ] || { echo "round $round: no paint" >&2; cat "$work/ours.err" >&2; exit 1; }
  read -r painted < "$work/painted"
  echo "$start $painted" >> "$work/results"
done

python3 - "$work/results" << 'PY'
import statistics, sys
ms = [1000 * (float(b) - float(a)) for a, b in (l.split() for l in open(sys.argv[1]))]
print("first paint after start, ms:", " ".join(f"{v:.1f}" for v in ms))
print(f"median {statistics.median(ms):.1f} ms, best {min(ms):.1f}, worst {max(ms):.1f}"
      f" over {len(ms)} runs (target: at most 50 ms)")
PY
