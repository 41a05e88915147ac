#!/usr/bin/env bash
# Configures and builds one folder. Quiet unless the compiler warns or the build fails. Used
# by the demo and test commands.
#   tools/build.sh [DIR [CMAKE_OPTION...]]
# DIR is the build folder (default build); everything after it goes to CMake as it is, e.g.
# tools/build.sh build-asan -DZID_SANITIZE=ON. DIR never starts with '-', so an option given
# without a folder is refused rather than taken for one.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: tools/build.sh [DIR [CMAKE_OPTION...]]   (DIR: build folder, default build)" >&2
  exit 2
}
dir=build
if [ $# -gt 0 ]; then
  case "$1" in
    -h | --help) usage ;;
    "" | -*)
      echo "build: '$1' is no build folder: name the folder first" >&2
      usage
      ;;
  esac
  dir=$1
  shift
fi
mkdir -p "$dir"
log="$dir/build.log"
if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "build: failed in $dir (whole log: $log)" >&2
  exit 1
fi
grep -E 'warning:' "$log" || true
