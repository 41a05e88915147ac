#!/usr/bin/env bash
# Makes the demo game's packages: OUTDIR/tidal-main.zip and OUTDIR/tidal-extra.zip.
#
#   make_demo_game.sh OUTDIR [--main-size-mib N] [--windows]
#
# With --main-size-mib N the main package also holds data/world.pak, N MiB of random bytes,
# so that the zip is about N MiB. That file is stored, not deflated: random data does not
# shrink and deflating it would only make the build slow. With --windows the game tidal.exe is
# a stand-in for a Windows program: a file beginning with "MZ", which the downloader starts
# through wine (the tests' fake wine records how). Quiet unless something fails.
set -euo pipefail

usage() { echo "usage: make_demo_game.sh OUTDIR [--main-size-mib N] [--windows]" >&2; exit 2; }

[ $# -ge 1 ] || usage
outdir=$1
shift
size_mib=0
windows=0
while [ $# -gt 0 ]; do
  case $1 in
    --main-size-mib)
      [ $# -ge 2 ] || usage
      size_mib=$2
      shift 2
      ;;
    --windows)
      windows=1
      shift
      ;;
    *) usage ;;
  esac
done
[[ $size_mib =~ ^[0-9]+$ ]] || usage

# zip 3.0 stores names as their raw bytes, here UTF-8, without the UTF-8 flag.
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
rm -f "$outdir/tidal-main.zip" "$outdir/tidal-extra.zip"

main=$stage/main
mkdir -p "$main/data" "$main/存档"
cat > "$main/tidal.exe" <<'EOF'
#!/bin/sh
# Demo game: only shows that it started, with which arguments and in which folder.
block="tidal started $(date '+%Y-%m-%d %H:%M:%S %z')"
for arg in "$@"; do
  block="$block
argument \"$arg\""
done
block="$block
folder $(pwd)"
printf '%s\n' "$block"
printf '%s\n\n' "$block" >> tidal-started.log 2>/dev/null || true
if [ -n "${DISPLAY:-}" ]; then
  # A note that closes by itself; in the background and bounded, so nothing waits on it.
  limit=""
  command -v timeout >/dev/null 2>&1 && limit="timeout 6"
  if command -v zenity >/dev/null 2>&1; then
    $limit zenity --info --timeout=4 --text="潮汐收获 started" </dev/null >/dev/null 2>&1 &
  elif command -v xmessage >/dev/null 2>&1; then
    $limit xmessage -center -timeout 4 "潮汐收获 started" </dev/null >/dev/null 2>&1 &
  fi
fi
exit 0
EOF
if [ "$windows" = 1 ]; then
  printf 'MZ\220\0 the demo game as a Windows program: only wine starts it.\n' > "$main/tidal.exe"
fi
chmod 0755 "$main/tidal.exe"
printf '%s\n' "潮汐收获 (Tidal Harvests): the demo game of the ZID downloader." \
  "Run tidal.exe; it writes tidal-started.log in its working folder." > "$main/README.txt"
printf 'name=潮汐收获\nversion=1.0.3\n' > "$main/data/game.ini"
printf 'tide 06:10 18:40\ntide 07:05 19:30\n' > "$main/data/tides.txt"
printf '这里保存游戏进度。\n' > "$main/存档/说明.txt"
if [ "$size_mib" -gt 0 ]; then
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$main/data/world.pak"
fi
(cd "$main" && zip -q -r -n .pak "$outdir/tidal-main.zip" .)

extra=$stage/extra
mkdir -p "$extra/voice/zh-cn"
printf '欢迎来到潮汐收获。\n' > "$extra/voice/zh-cn/intro.txt"
printf 'harbour master: the tide turns at dusk\n' > "$extra/voice/zh-cn/lines.txt"
printf 'zh-cn voice pack 1.0\n' > "$extra/voice/zh-cn/VERSION"
(cd "$extra" && zip -q -r "$outdir/tidal-extra.zip" .)
