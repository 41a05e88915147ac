# Sourced by the benchmarks that run our downloader the automatic way, without a window.
#
#   need_build DIR PROGRAM...             sets build to DIR's absolute path, or exits 2 when
#                                         DIR or one of its PROGRAMs is missing
#   run_headless WORK BIN LOG ERR USAGE   one installation from scratch by BIN/zid-downloader
#
# Deletes BIN/tidalharvests and the HOME and XDG_RUNTIME_DIR of the run before (under WORK),
# syncs, then runs it bounded by timeout under /usr/bin/time ("%M %U %S" into USAGE), every
# stdout line written to LOG stamped with $EPOCHREALTIME as it arrives, stderr to ERR. Sets
# run_start and run_end (the epoch times around the run); returns the pipeline's status.
# PROFILE_CMD, when set, goes before the downloader's command; the rest of the caller's
# environment (ZID_CONNECTIONS, for one) reaches the downloader unchanged.

# shellcheck shell=bash disable=SC2034,SC2086 # run_start and run_end are for the caller;
# PROFILE_CMD is a command of several words.
run_headless() {
  local work=$1 bin=$2 log=$3 err=$4 usage=$5 status=0
  rm -rf "${bin:?}/tidalharvests" "${work:?}/home" "${work:?}/run"
  mkdir -p "$work/home" "$work/run"
  chmod 0700 "$work/run"
  sync
  run_start=$EPOCHREALTIME
  timeout -k 5 600 /usr/bin/time -f "%M %U %S" -o "$usage" \
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
    -u XDG_CACHE_HOME -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$work/home" XDG_RUNTIME_DIR="$work/run" ZID_BACKEND=headless ${PROFILE_CMD:-} \
    "$bin/zid-downloader" 2> "$err" < /dev/null |
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$log" ||
    status=$?
  run_end=$EPOCHREALTIME
  return "$status"
}

need_build() {
  local program
  build=$(cd "$1" 2> /dev/null && pwd) || { echo "no build folder $1" >&2; exit 2; }
  shift
  for program in "$@"; do
    [ -x "$build/$program" ] || {
      echo "no $build/$program: build it first (bash tools/build.sh build)" >&2
      exit 2
    }
  done
}
