#!/usr/bin/env bash
# Configures and builds one folder, saying each step and how far the compiler got; the full
# output only when the compiler warns or the build fails. Used by the demo and test commands.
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
started=$SECONDS
fail() {
  tail -n 60 "$log"
  echo "build: failed in $dir (whole log: $log)" >&2
  exit 1
}
# A line per step and one every tenth of the way: the minutes of a first build are not silent,
# and a CI log gets a dozen lines, not thousands. The whole output is in the log.
echo "build: configuring $dir/"
cmake -S . -B "$dir" "$@" >"$log" 2>&1 || fail
cores=$(nproc)
echo "build: compiling ($cores cores) …"
# Reads the build's lines as they come and says the percentage when it passed the next tenth.
show_percent() {
  local line percent next=10
  while IFS= read -r line; do
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
    percent=${BASH_REMATCH[1]}
    if ((percent >= next && percent < 100)); then
      echo "build: $percent%"
      next=$((percent - percent % 10 + 10))
    fi
  done
}
cmake --build "$dir" -j"$cores" 2>&1 | tee -a "$log" | show_percent || fail
grep -E 'warning:' "$log" || true
echo "build: done in $((SECONDS - started)) s"
