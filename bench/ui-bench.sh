#!/usr/bin/env bash
# Toolkit paint benchmark: zid-ui-bench on the headless backend and on a private Xvfb (no
# window manager, no compositor), one process per window layout so that each peak RSS is
# one window's.
#
#   bench/ui-bench.sh [BUILD_DIR]        (default: build)
#
# Environment: RUNS (default 2000) timed runs per figure.
set -euo pipefail

build=${1:-build}
runs=${RUNS:-2000}
bench="$build/zid-ui-bench"
[ -x "$bench" ] || { echo "no $bench: build it first (cmake --build $build --target zid-ui-bench)" >&2; exit 2; }
command -v Xvfb > /dev/null || { echo "missing Xvfb" >&2; exit 2; }

xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2> /dev/null || true
    wait "$xvfb_pid" 2> /dev/null || true
  fi
  rm -rf "${fifo_dir:-}"
}
trap cleanup EXIT

for layout in manual automatic; do
  ZID_BACKEND= DISPLAY= "$bench" --backend headless --runs "$runs" --layout "$layout"
done

# Xvfb picks a free display itself and writes its number to the descriptor it is given.
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp 3> "$fifo_dir/display" 2> /dev/null &
xvfb_pid=$!
read -r -t 10 number < "$fifo_dir/display" || { echo "Xvfb did not start" >&2; exit 1; }
display=":$number"
for layout in manual automatic; do
  DISPLAY=$display "$bench" --backend x11 --runs "$runs" --layout "$layout"
done
