#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra CMake options after
# it). Quiet unless the compiler warns or the build fails. Used by the demo and test commands.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
mkdir -p "$dir"
log="$dir/build.log"
if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "build: failed in $dir (whole log: $log)" >&2
  exit 1
fi
grep -E 'warning:' "$log" || true
