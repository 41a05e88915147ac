#!/usr/bin/env bash
# Runs the release build (tools/release.sh: dist/) on clean Debian 12 (bookworm) and 13
# (trixie) roots holding nothing but a minimal system and the runtime libraries every desktop
# has (the lists below): in each, `ldd` must find every library, zid-brand makes an automatic
# build that asks the demo service on 127.0.0.1, and that build, without a display, must run
# the whole flow to "game started". Prints per root what ldd says and how long the run took.
#
# The roots are made with debootstrap from the mirror this machine's apt is configured with
# and kept in build/portable/ for later runs; one whose making did not finish is made again.
# Needs root (debootstrap, chroot, the proc mount), as tools/test.sh runs.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then exec sudo bash "$0" "$@"; fi
bash tools/setup.sh --release

# Cairo, Pango, GLib, xcb, libcurl, zlib, OpenSSL and the trust store: what a desktop has.
# libstdc++ and glibc come with the minimal system.
common=(libcairo2 libpango-1.0-0 libpangocairo-1.0-0 libxcb1 libxcb-render0 libxcb-shm0
  libxcb-shape0 libxcb-xfixes0 zlib1g ca-certificates)
declare -A runtime=(
  [bookworm]="${common[*]} libglib2.0-0 libcurl4 libssl3"
  [trixie]="${common[*]} libglib2.0-0t64 libcurl4t64 libssl3t64"
)
suites=(bookworm trixie)
player=4242 # the user id the program runs as inside the roots: a player is no root

for program in zid-downloader zid-brand; do
  if [ ! -x dist/$program ]; then
    echo "portable-check: no dist/$program: run bash tools/release.sh first" >&2
    exit 1
  fi
done
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}
base=$PWD/build/portable
mkdir -p "$base"

service=""
# Everything mounted below build/portable goes, deepest first, whatever way the run ends.
unmount_all() {
  local target
  findmnt -rn -o TARGET | awk -v b="$base/" 'index($0, b) == 1' | sort -r |
    while read -r target; do
      umount "$target" || umount -l "$target"
    done
}
cleanup() {
  if [ -n "$service" ]; then
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
  fi
  unmount_all
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
unmount_all # what a killed run left

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }
total=$(now)

# in_root ROOT SECONDS COMMAND...: COMMAND in ROOT as root, bounded, with a clean environment.
in_root() {
  local root=$1 seconds=$2
  shift 2
  timeout "$seconds" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# as_player ROOT SECONDS COMMAND...: the same as the player, with a home and no display.
as_player() {
  local root=$1 seconds=$2
  shift 2
  timeout "$seconds" chroot --userspec=$player:$player "$root" /usr/bin/env -i \
    PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/player "$@"
}

# make_root SUITE: build/portable/SUITE, a minimal system with the runtime list, unless a
# finished one with the same list is there. The mark of completion lies outside the root.
make_root() {
  local suite=$1 root=$base/$1 mark=$base/$1.complete log=$base/$1.log
  local want="$suite $mirror ${runtime[$suite]}"
  [ -f "$mark" ] && [ "$(cat "$mark")" = "$want" ] && return 0
  local started
  started=$(now)
  echo "portable-check: making the $suite root in $root (log: $log)"
  unmount_all
  rm -rf --one-file-system "$root" "$mark"
  # shellcheck disable=SC2086 # the list is words
  if ! {
    timeout 1200 debootstrap --variant=minbase "$suite" "$root" "$mirror" &&
      mount -t proc proc "$root/proc" &&
      in_root "$root" 600 apt-get update -q &&
      in_root "$root" 900 apt-get install -y -q --no-install-recommends ${runtime[$suite]} &&
      in_root "$root" 60 apt-get clean &&
      in_root "$root" 60 useradd -m -u $player -U -s /bin/sh player &&
      umount "$root/proc"
  } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "portable-check: could not make the $suite root (whole log: $log)" >&2
    return 1
  fi
  # localhost must resolve in the root as on any machine.
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
  echo "$want" >"$mark"
  echo "portable-check: $suite root made in $(since "$started")"
}

# The demo game and service, on a free port of 127.0.0.1; the roots share the network.
work=$base/run
rm -rf "$work"
mkdir -p "$work"
bash tools/make_demo_game.sh "$work/packages"
: >"$work/service.out"
describe=()
[ -x build-release/zid-describe ] && describe=(--describe "$PWD/build-release/zid-describe")
python3 tools/demo_service.py --root "$work/packages" --port 0 --hall-port 0 \
  "${describe[@]}" --log "$work/service.log" >"$work/service.out" 2>&1 &
service=$!
for _ in $(seq 1 100); do
  grep -q '^demo-service port' "$work/service.out" && break
  if ! kill -0 "$service" 2>/dev/null; then break; fi
  sleep 0.1
done
read -r port hall < <(awk '/^demo-service port/ {print $3, $5; exit}' "$work/service.out")
if [ -z "${port:-}" ]; then
  echo "portable-check: the demo service did not start:" >&2
  cat "$work/service.out" >&2
  exit 1
fi
address=http://127.0.0.1:$port

status=0
for suite in "${suites[@]}"; do
  make_root "$suite"
done
echo "portable-check: dist/zid-downloader is $(stat -c %s dist/zid-downloader) bytes"
for suite in "${suites[@]}"; do
  root=$base/$suite
  echo "== $suite"
  home=$root/home/player
  rm -rf "$home/dist" "$home/game" "$home/.local"
  mkdir -p "$home/dist" "$home/game"
  cp dist/zid-downloader dist/zid-brand "$home/dist/"
  chown -R $player:$player "$home"
  mount -t proc proc "$root/proc"

  missing=0
  for program in zid-downloader zid-brand; do
    echo "ldd $program:"
    in_root "$root" 30 ldd /home/player/dist/$program | tee "$work/$suite-$program.ldd" || true
    while read -r library; do
      echo "portable-check: $suite lacks $library (needed by $program)" >&2
      missing=1
    done < <(awk '/not found/ {print $1}' "$work/$suite-$program.ldd")
  done
  if [ "$missing" -ne 0 ]; then
    status=1
    umount "$root/proc"
    continue
  fi

  # As a publisher would, inside the root; then the player's run, headless.
  started=$(now)
  if ! as_player "$root" 60 /home/player/dist/zid-brand --in /home/player/dist/zid-downloader \
    --out /home/player/game/zid-downloader --auto-mode 1 \
    --config-url "$address/ConfigServer/AppConfig?channel=tdhpcgw&platform=1" \
    --report-360-url "$address/t/game/common" \
    --report-qq-url "$address/appstartServer/appstartController/pcdownload"; then
    echo "portable-check: zid-brand failed in the $suite root" >&2
    status=1
    umount "$root/proc"
    continue
  fi
  as_player "$root" 60 /home/player/game/zid-downloader ID=portable-check key=0 sig=0 \
    "PORT=$hall" >"$work/$suite.out" 2>&1 || true
  elapsed=$(since "$started")
  umount "$root/proc"
  if grep -q 'game started' "$work/$suite.out" &&
    [ -f "$home/game/tidalharvests/tidal-started.log" ]; then
    echo "$suite: branded and ran to \"game started\" in $elapsed"
  else
    echo "portable-check: no \"game started\" in the $suite root ($elapsed); it printed:" >&2
    cat "$work/$suite.out" >&2
    status=1
  fi
done
echo "portable-check: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(since "$total")"
exit $status
