#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz into build-fuzz/ (clang, -DZID_FUZZ=ON) and runs
# them one after another:
#   tools/fuzz.sh [SECONDS]   each target fuzzes for SECONDS (default 60), starting from its
#                             seed corpus and regression inputs; what it finds new goes to
#                             build-fuzz/corpus/<target>/ (the repository stays untouched)
#   tools/fuzz.sh --regress   each target runs once over tests/fuzz/corpus/<target>/ and
#                             tests/fuzz/regressions/<target>/, no fuzzing
# Prints one line per target: executions, time, result. A crashing input is kept in
# build-fuzz/crashes/<target>/ and the exit status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fuzz
seconds=60
case "${1:-}" in
  "") ;;
  --regress) mode=regress ;;
  *[!0-9]* | 0)
    echo "usage: tools/fuzz.sh [SECONDS | --regress]" >&2
    exit 2
    ;;
  *) seconds=$1 ;;
esac

targets=(FuzzUnzip FuzzHttpReply FuzzPackageDigest FuzzConfigReply FuzzResourcePack
         FuzzCommandLine FuzzDesktopEntry FuzzTextCodec FuzzZipTail FuzzPartState)
# Longest input per target: past the limits the parsers have (a 1,023-byte command line, the
# 40,959 bytes of a reply's head), and small where one input costs real disk writes.
declare -A max_len=([FuzzUnzip]=16384 [FuzzHttpReply]=45000 [FuzzPackageDigest]=16384
                    [FuzzConfigReply]=8192 [FuzzResourcePack]=16384 [FuzzCommandLine]=2048 [FuzzDesktopEntry]=4096
                    [FuzzTextCodec]=4096 [FuzzZipTail]=4096 [FuzzPartState]=4096)

dir=build-fuzz
mkdir -p "$dir"
log="$dir/build.log"
# Two jobs at most: the machine is shared with other builds.
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
if ! { cmake -S . -B "$dir" -DZID_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF &&
       cmake --build "$dir" --target zid-fuzz -j"$jobs"; } >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: build failed in $dir (whole log: $log)" >&2
  exit 1
fi
grep -E 'warning:' "$log" || true

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/logs"
# The targets write and delete files on every run: in memory where there is room for it, as
# a disk busy with builds makes each run wait on it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/zid-fuzz-XXXXXX)
else
  mkdir -p "$dir/tmp"
  scratch=$(mktemp -d "$PWD/$dir/tmp/zid-fuzz-XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT
status=0
for t in "${targets[@]}"; do
  seeds=(tests/fuzz/corpus/"$t")
  [ -d tests/fuzz/regressions/"$t" ] && seeds+=(tests/fuzz/regressions/"$t")
  # Absolute paths: a target may change its working folder.
  seeds=("${seeds[@]/#/$PWD/}")
  crashes="$PWD/$dir/crashes/$t"
  run_log="$dir/logs/$t.log"
  export TMPDIR="$scratch/$t"
  mkdir -p "$crashes" "$TMPDIR"
  # The targets' own output (diagnostics of the code under test) is dropped; libFuzzer's
  # report and any sanitizer report still reach the log.
  options=(-close_fd_mask=3 -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$crashes/"
           -max_len="${max_len[$t]}")
  started=$(date +%s.%N)
  if [ "$mode" = regress ]; then
    mapfile -t inputs < <(find "${seeds[@]}" -type f | sort)
    rc=0
    "$PWD/$dir/fuzz/$t" "${options[@]}" "${inputs[@]}" >"$run_log" 2>&1 || rc=$?
    runs=$(grep -c '^Executed ' "$run_log" || true)
  else
    corpus="$PWD/$dir/corpus/$t"
    mkdir -p "$corpus"
    cp -f tests/fuzz/corpus/"$t"/* "$corpus"/
    rc=0
    "$PWD/$dir/fuzz/$t" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$corpus" "${seeds[@]}" >"$run_log" 2>&1 || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run_log")
    # A crash ends the run before the final figures: take the last progress line's count.
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$run_log" | tail -n 1 | tr -d '#')
  fi
  rm -rf "$TMPDIR"
  elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  if [ "$rc" -eq 0 ]; then
    result=ok
  else
    status=1
    found=$(sed -n 's/.*Test unit written to //p' "$run_log" | tail -n 1)
    # Running inputs one by one, libFuzzer names the failing one instead of copying it.
    [ -n "$found" ] || found=$(sed -n 's/^Running: //p' "$run_log" | tail -n 1)
    result="FAILED (exit $rc; input: ${found:-see the log}; log: $run_log)"
  fi
  printf '%-17s %10s runs %6s s  %s\n' "$t" "${runs:-0}" "$elapsed" "$result"
  if [ "$rc" -ne 0 ]; then
    grep -E 'fuzz check failed|ERROR: |SUMMARY: |runtime error' "$run_log" | head -n 5 | sed 's/^/    /'
  fi
done
exit $status
