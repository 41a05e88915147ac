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
echo "== tests (build/)"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)" || status=1
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$(nproc)" || status=1
echo "== fuzz targets, 20 s each (build-fuzz/)"
bash tools/fuzz.sh 20 || status=1
echo "== release build, run on clean Debian 12 and 13 roots (dist/, build/portable/)"
if bash tools/release.sh; then
  bash tools/portable-check.sh || status=1
else
  status=1
fi
exit $status
