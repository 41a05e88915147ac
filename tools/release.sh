#!/usr/bin/env bash
# Builds what a publisher hands out: dist/zid-downloader, dist/zid-brand and dist/zid-describe,
# optimised and without symbols, with the libraries few desktops have (libwebsockets, jsoncpp,
# minizip, the xcb utility libraries) linked in statically and the rest shared (ZID_PORTABLE).
# The program is stripped when it is linked, before the resource pack is appended to it. Then
# prints the size, the shared libraries the files need and the newest glibc and libstdc++
# versions they ask for: the oldest system they run on. tools/portable-check.sh runs them on
# clean Debian roots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --release
bash tools/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DZID_PORTABLE=ON \
  -DBUILD_TESTING=OFF -DCMAKE_EXE_LINKER_FLAGS=-s

mkdir -p dist
status=0
for program in zid-downloader zid-brand zid-describe; do
  cp build-release/$program dist/$program.new
  mv dist/$program.new dist/$program
  # A library of ZID_PORTABLE's static set showing up here was linked shared after all.
  needed=$(objdump -p dist/$program | awk '/NEEDED/ {printf "%s ", $2}')
  shared=$(grep -oE '[^ ]*(websockets|jsoncpp|minizip|xcb-(cursor|icccm|image|render-util|util))[^ ]*' \
    <<<"$needed" | tr '\n' ' ' || true)
  if [ -n "$shared" ]; then
    echo "release: dist/$program needs shared ${shared}- these must be static" >&2
    status=1
  fi
  if objdump -h dist/$program | grep -q '\.symtab'; then
    echo "release: dist/$program still has its symbol table" >&2
    status=1
  fi
  echo "release: dist/$program $(stat -c %s dist/$program) bytes, needs $needed"
done
# The floor: the newest symbol versions of glibc and libstdc++ either file asks for.
newest() { objdump -T dist/zid-downloader dist/zid-brand dist/zid-describe | grep -o "$1_[0-9][0-9.]*" | sort -uV | tail -n 1; }
echo "release: needs at least $(newest GLIBC) and $(newest GLIBCXX)"
exit $status
