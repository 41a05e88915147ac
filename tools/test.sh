#!/usr/bin/env bash
# Sets everything up, builds the normal and the sanitizer configuration, and runs every test
# in both; then builds the fuzz targets and runs each for 20 seconds (tools/fuzz.sh); last
# makes the release build (tools/release.sh) and runs it on clean Debian 12 and 13 roots
# (tools/portable-check.sh, as root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --tests
# Warnings fail the build here; a build without tests fails the run (--no-tests=error).
bash tools/build.sh build -DZID_WERROR=ON
bash tools/build.sh build-asan -DZID_SANITIZE=ON -DZID_WERROR=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Fontconfig's lifetime blocks, for the tests and every program they start.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
status=0
# CI shows only the end of this output: every failed step is named again there, with the
# tests that failed in it.
failed=()
tests_in() {
  local dir=$1
  echo "== tests ${2:+$2 }($dir/)"
  if ! ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" 2>&1 |
         tee "$dir/ctest-output.log"; then
    status=1
    failed+=("tests in $dir/:"$'\n'"$(sed -n '/The following tests FAILED:/,$p' "$dir/ctest-output.log" |
                                       sed -n 's/^[[:space:]]*[0-9]* - /    /p')")
  fi
}
tests_in build ""
tests_in build-asan "under AddressSanitizer and UndefinedBehaviorSanitizer"
echo "== fuzz targets, 20 s each (build-fuzz/)"
mkdir -p build-fuzz
if ! bash tools/fuzz.sh 20 2>&1 | tee build-fuzz/fuzz-output.log; then
  status=1
  failed+=("fuzz:"$'\n'"$(grep -E 'FAILED|failed' build-fuzz/fuzz-output.log | sed 's/^/    /')")
fi
echo "== release build, run on clean Debian 12 and 13 roots (dist/, build/portable/)"
if bash tools/release.sh; then
  bash tools/portable-check.sh || { status=1; failed+=("portable check"); }
else
  status=1
  failed+=("release build")
fi
if [ "$status" -ne 0 ]; then
  echo "== failed:"
  printf '  %s\n' "${failed[@]}"
fi
exit $status
