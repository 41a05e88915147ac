#!/usr/bin/env bash
# Install benchmark: the whole demo flow of the automatic downloader (configuration request,
# download of one package of about 500 MiB from nginx on 127.0.0.1, extraction, game start),
# side by side with `curl -s -o` followed by `bsdtar -xf` of the same package (and, unless
# WITH_UNZIP=0, `curl -s -o` followed by `unzip -q`). The tools take turns in every round (the
# first one changes from round to round); every run writes into a fresh folder, after `sync`.
# Unless WITH_DIGEST=0, a second build of ours runs right before or after ours in every round,
# whose configuration carries the package's size and SHA-256 (made by zid-describe), so that the
# cost of checking them shows side by side ("ours+sha256").
#
#   bench/install-bench.sh [BUILD_DIR]        (default: build)
#
# Environment: ROUNDS (default 3), SIZE_MIB (default 500), WITH_UNZIP (default 1), WITH_DIGEST
# (default 1), TMPDIR (where
# the packages, the installs and the downloads go; needs about four times SIZE_MIB free);
# PROFILE_CMD, a command put before our downloader's (for instance "perf record -o FILE"; the
# times then include it); NGINX_RATE, a rate limit per connection for the package server
# (nginx's limit_rate, e.g. 100m), for a link slower than the loopback; BASELINE, another build
# folder (of an earlier commit, say; zid-downloader and zid-brand) whose downloader runs beside
# ours in every round with the same configuration ("baseline"), for a comparison that the
# machine's swings touch alike.
# Needs BUILD_DIR/zid-downloader, BUILD_DIR/zid-brand and BUILD_DIR/zid-describe (bash
# tools/build.sh build).
#
# Prints one line per run and, for our downloader, where its time went (from the stdout lines
# "download N%" / "install N%" stamped as they arrive); then per tool the medians of the time
# to "game started" (ours) or to the end of the extraction (peers), of the time to exit, MB/s
# over the package size, processor time, the highest peak RSS, and our times against the peers'.
set -euo pipefail

build=${1:-build}
rounds=${ROUNDS:-3}
size_mib=${SIZE_MIB:-500}
with_unzip=${WITH_UNZIP:-1}
with_digest=${WITH_DIGEST:-1}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/bench/headless.sh"
baseline=${BASELINE:-}
if [ -n "$baseline" ]; then
  ours_build=$build
  need_build "$baseline" zid-downloader zid-brand
  baseline=$build
  build=$ours_build
fi
need_build "$build" zid-downloader zid-brand zid-describe
for tool in nginx curl bsdtar python3 zip timeout /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 2; }
done
if [ "$with_unzip" = 1 ] && ! command -v unzip > /dev/null; then
  echo "no unzip: leaving that peer out" >&2
  with_unzip=0
fi
# Loopback only: no proxy may take the requests of curl or of the downloader's libcurl.
# unzip takes options from $UNZIP (and zip from $ZIP): none may come from the caller.
unset UNZIP UNZIPOPT ZIP ZIPOPT
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

work=$(mktemp -d "${TMPDIR:-/tmp}/zid-install-bench-XXXXXX")
nginx_pid=
service_pid=
digest_service_pid=
. "$here/bench/nginx.sh"
. "$here/bench/demo-service.sh"
cleanup() {
  stop_pid "$service_pid"
  stop_pid "$digest_service_pid"
  stop_pid "$nginx_pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pkgs" "$work/nginx" "$work/bin" "$work/bin-sha256" "$work/bin-baseline" "$work/out"
echo "making the demo packages with a $size_mib MiB main package ..."
bash "$here/tools/make_demo_game.sh" "$work/pkgs" --main-size-mib "$size_mib"
package="$work/pkgs/tidal-main.zip"
bytes=$(stat -c %s "$package")
pak_bytes=$((size_mib * 1024 * 1024))
printf 'package tidal-main.zip: %d bytes (%.1f MiB, %.1f MB)\n' "$bytes" \
  "$(echo "$bytes / 1048576" | bc -l)" "$(echo "$bytes / 1000000" | bc -l)"

start_nginx "$work/nginx" "$work/pkgs" tidal-main.zip
url="http://127.0.0.1:$nginx_port/tidal-main.zip"
echo "nginx on 127.0.0.1:$nginx_port (sendfile on)"

# The demo service answers the configuration with one package: the nginx address above.
printf '{"zipbin": {"where": "%s", "version": "v1.0.3"}}' "$url" > "$work/config.json"
start_demo_service "$work" "$work/pkgs" "$work/config.json"
echo "demo service on 127.0.0.1:$service_port"

"$build/zid-brand" --in "$build/zid-downloader" --out "$work/bin/zid-downloader" --auto-mode 1 \
  --channel-name none \
  --config-url "http://127.0.0.1:$service_port/ConfigServer/AppConfig?channel=tdhpcgw&platform=1"

if [ -n "$baseline" ]; then
  # Its own brand tool: how a build carries its settings has changed over time.
  "$baseline/zid-brand" --in "$baseline/zid-downloader" --out "$work/bin-baseline/zid-downloader" \
    --auto-mode 1 --channel-name none \
    --config-url "http://127.0.0.1:$service_port/ConfigServer/AppConfig?channel=tdhpcgw&platform=1"
fi

# The same package described with its size and digest, from a second service, for a second
# build beside its own install folder.
if [ "$with_digest" = 1 ]; then
  "$build/zid-describe" --version v1.0.3 "$package" "$url" > "$work/config-sha256.json"
  mkdir -p "$work/service-sha256"
  plain_service_pid=$service_pid
  start_demo_service "$work/service-sha256" "$work/pkgs" "$work/config-sha256.json"
  digest_service_pid=$service_pid
  service_pid=$plain_service_pid
  "$build/zid-brand" --in "$build/zid-downloader" --out "$work/bin-sha256/zid-downloader" \
    --auto-mode 1 --channel-name none \
    --config-url "http://127.0.0.1:$service_port/ConfigServer/AppConfig?channel=tdhpcgw&platform=1"
  echo "demo service with size and sha256 on 127.0.0.1:$service_port"
fi

# The size and checksum of the big entry, to check every installation against.
expect_sum=
if command -v unzip > /dev/null; then expect_sum=$(unzip -p "$package" data/world.pak | cksum); fi

# ours ROUND NAME BIN: one automatic installation from scratch by BIN/zid-downloader, reported
# as NAME. The install folder and the registry state of the round before are deleted; stdout
# lines are stamped as they arrive.
ours() {
  local round=$1 name=$2 bin=$3
  local log="$work/$name-$round.log" status=0
  run_headless "$work" "$bin" "$log" "$work/$name-$round.err" "$work/usage-ours" || status=$?
  local start=$run_start end=$run_end
  if [ "$status" != 0 ] || ! grep -q "zid-downloader: game started" "$log"; then
    echo "our downloader failed (status $status):" >&2
    cat "$log" "$work/$name-$round.err" >&2
    exit 1
  fi
  local pak="$bin/tidalharvests/data/world.pak"
  [ -x "$bin/tidalharvests/tidal.exe" ] || { echo "$name: no tidal.exe" >&2; exit 1; }
  [ "$(stat -c %s "$pak")" = "$pak_bytes" ] || { echo "$name: world.pak has the wrong size" >&2; exit 1; }
  if [ "$round" = 1 ] && [ -n "$expect_sum" ] && [ "$(cksum < "$pak")" != "$expect_sum" ]; then
    echo "$name: world.pak differs from the package's" >&2
    exit 1
  fi
  local rss user sys
  read -r rss user sys < <(tail -1 "$work/usage-ours")
  # Stamps: installing into (the automatic click), first and last download line, first install
# line, installed, game started; and the exit.
  python3 - "$log" "$start" "$end" "$bytes" "$rss" "$user" "$sys" "$round" "$name" \
    >> "$work/results" << 'EOF'
import sys
log, start, end, size, rss, user, sys_t, rnd, name = sys.argv[1:]
start, end, size = float(start), float(end), int(size)
stamps = {}
for line in open(log, encoding="utf-8", errors="replace"):
    t, _, text = line.rstrip("\n").partition(" ")
    t = float(t) - start
    text = text.removeprefix("zid-downloader: ")
    if text.startswith("installing into"):
        stamps["click"] = t
    elif text.startswith("download "):
        stamps.setdefault("download0", t)
        stamps["download100"] = t
    elif text.startswith("install "):
        stamps.setdefault("install0", t)
    elif text.startswith("installed in"):
        stamps["installed"] = t
    elif text.startswith("game started"):
        stamps["started"] = t
total = end - start
s = stamps
click = s.get("click", 0.0)
dl0 = s.get("download0", click)
dl1 = s.get("download100", dl0)
in0 = s.get("install0", dl1)
inst = s.get("installed", in0)
started = s["started"]
phases = (click, dl0 - click, dl1 - dl0, in0 - dl1, inst - in0, started - inst, total - started)
# name started exit rss user sys | the phases above
print("%s %.4f %.4f %s %s %s " % (name, started, total, rss, user, sys_t) +
      " ".join("%.4f" % p for p in phases))
sys.stderr.write(
    "%-14s round %s  started %6.0f ms  exit %6.0f ms  %6.1f MB/s  cpu %5.2f s  peak RSS %5.1f MiB\n"
    "%-14s   to install click %4.0f ms, to first download %4.0f ms, download %5.0f ms, "
    "to install %4.0f ms, extraction %5.0f ms, to start %4.0f ms, to exit %4.0f ms\n" % (
        name, rnd, started * 1000, total * 1000, size / started / 1e6,
        float(user) + float(sys_t), int(rss) / 1024, "", *(p * 1000 for p in phases)))
EOF
}

# peer EXTRACTOR ROUND: curl -o into a fresh folder, then the extractor into a folder in it,
# timed as one; the peak RSS of each from /usr/bin/time.
peer() {
  local extractor=$1 round=$2 dest="$work/out/$1-$2"
  mkdir -p "$dest/out"
  sync
  local start mid end
  start=$EPOCHREALTIME
  timeout -k 5 600 /usr/bin/time -f "%M %U %S" -o "$work/usage-curl" \
    curl -s -o "$dest/pkg.zip" "$url"
  mid=$EPOCHREALTIME
  case $extractor in
    bsdtar) set -- bsdtar -xf "$dest/pkg.zip" -C "$dest/out" ;;
    unzip) set -- unzip -q "$dest/pkg.zip" -d "$dest/out" ;;
  esac
  timeout -k 5 600 /usr/bin/time -f "%M %U %S" -o "$work/usage-x" "$@"
  end=$EPOCHREALTIME
  [ "$(stat -c %s "$dest/out/data/world.pak")" = "$pak_bytes" ] ||
    { echo "$extractor: world.pak has the wrong size" >&2; exit 1; }
  [ -x "$dest/out/tidal.exe" ] || { echo "$extractor: no tidal.exe" >&2; exit 1; }
  rm -rf "$dest"
  local crss cuser csys xrss xuser xsys
  read -r crss cuser csys < <(tail -1 "$work/usage-curl")
  read -r xrss xuser xsys < <(tail -1 "$work/usage-x")
  python3 - "$extractor" "$round" "$start" "$mid" "$end" "$bytes" "$crss" "$cuser" "$csys" \
    "$xrss" "$xuser" "$xsys" >> "$work/results" << 'EOF'
import sys
x, rnd, start, mid, end, size, crss, cuser, csys, xrss, xuser, xsys = sys.argv[1:]
start, mid, end, size = float(start), float(mid), float(end), int(size)
total = end - start
cpu = float(cuser) + float(csys) + float(xuser) + float(xsys)
name = "curl+" + x
# name total rss(curl) rss(x) cpu download extraction
print("%s %.4f %s %s %.4f %.4f %.4f" % (name, total, crss, xrss, cpu, mid - start, end - mid))
sys.stderr.write(
    "%-14s round %s  done    %6.0f ms                 %6.1f MB/s  cpu %5.2f s  peak RSS curl %5.1f"
    " / %s %5.1f MiB\n%-14s   download %5.0f ms, extraction %5.0f ms\n" % (
        name, rnd, total * 1000, size / total / 1e6, cpu, int(crss) / 1024, x,
        int(xrss) / 1024, "", (mid - start) * 1000, (end - mid) * 1000))
EOF
}

# Ours, ours+sha256 and the baseline run one right after the other, the first changing from
# round to round, so that each follows the same runs as often as the others (a run after a
# peer's, which deletes a gigabyte just before, is at times a second slower in the kernel); that
# block and the peers take turns, the first block changing from round to round.
mine=(ours)
[ "$with_digest" = 1 ] && mine+=(ours+sha256)
[ -n "$baseline" ] && mine+=(baseline)
blocks=(ours bsdtar)
[ "$with_unzip" = 1 ] && blocks+=(unzip)
n=${#blocks[@]}
echo
for round in $(seq "$rounds"); do
  for i in $(seq 0 $((n - 1))); do
    block=${blocks[$(((round - 1 + i) % n))]}
    if [ "$block" = ours ]; then
      first=$(((round - 1) % ${#mine[@]}))
      block="${mine[*]:$first} ${mine[*]:0:$first}"
    fi
    for tool in $block; do
      case $tool in
        ours) ours "$round" ours "$work/bin" 2>&1 ;;
        ours+sha256) ours "$round" ours+sha256 "$work/bin-sha256" 2>&1 ;;
        baseline) ours "$round" baseline "$work/bin-baseline" 2>&1 ;;
        *) peer "$tool" "$round" 2>&1 ;;
      esac
    done
  done
done

python3 - "$work/results" "$bytes" << 'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
size = int(sys.argv[2])
med = lambda xs: statistics.median(xs)
print()
print("medians over %d rounds; package %.1f MiB; MB/s = 10^6 bytes / s over the package" %
      (len([r for r in rows if r[0] == "ours"]), size / 1048576))
print()
print("%-14s %12s %10s %8s %8s  %s" % ("tool", "started (s)", "exit (s)", "MB/s", "cpu (s)",
                                      "peak RSS (MiB)"))
# One line per build of ours; its median time to "game started".
def ours_line(label, runs):
    started = med(float(r[1]) for r in runs)
    print("%-14s %12.2f %10.2f %8.1f %8.2f  %.1f" % (
        label, started, med(float(r[2]) for r in runs), size / started / 1e6,
        med(float(r[4]) + float(r[5]) for r in runs), max(int(r[3]) for r in runs) / 1024))
    return started
mine = [r for r in rows if r[0] == "ours"]
o_started = ours_line("zid-downloader", mine)
o_exit = med(float(r[2]) for r in mine)
digest = [r for r in rows if r[0] == "ours+sha256"]
if digest:
    d_started = ours_line("  with sha256", digest)
base = [r for r in rows if r[0] == "baseline"]
if base:
    b_started = ours_line("baseline", base)
peers = {}
for name in ("curl+bsdtar", "curl+unzip"):
    theirs = [r for r in rows if r[0] == name]
    if not theirs:
        continue
    t = med(float(r[1]) for r in theirs)
    peers[name] = t
    print("%-14s %12s %10.2f %8.1f %8.2f  %.1f (curl) / %.1f (%s)" % (
        name, "-", t, size / t / 1e6, med(float(r[4]) for r in theirs),
        max(int(r[2]) for r in theirs) / 1024, max(int(r[3]) for r in theirs) / 1024,
        name[5:]))
print()
print("where the time goes (medians, s):")
heads = ("to click", "to 1st dl", "download", "to inst", "extraction", "to start", "to exit")
print("%-14s" % "" + "".join(" %10s" % h for h in heads))
print("%-14s" % "zid-downloader" +
      "".join(" %10.2f" % med(float(r[i]) for r in mine) for i in range(6, 13)))
if digest:
    print("%-14s" % "  with sha256" +
          "".join(" %10.2f" % med(float(r[i]) for r in digest) for i in range(6, 13)))
if base:
    print("%-14s" % "baseline" +
          "".join(" %10.2f" % med(float(r[i]) for r in base) for i in range(6, 13)))
for name in peers:
    theirs = [r for r in rows if r[0] == name]
    print("%-14s %10s %10s %10.2f %10s %10.2f %10s %10s" % (
        name, "-", "-", med(float(r[5]) for r in theirs), "-", med(float(r[6]) for r in theirs),
        "-", "-"))
print()
# The work itself: from the automatic click ("installing into") to "installed in", that is
# without the start-up, the program's fixed timers (0.5 s before the click, 0.1 s before the
# launch, 0.5 s before quitting) and the launch.
o_work = med(sum(float(x) for x in r[7:11]) for r in mine)
print("zid-downloader work, click to installed: %.2f s, %.1f MB/s" % (o_work, size / o_work / 1e6))
if digest:
    d_work = med(sum(float(x) for x in r[7:11]) for r in digest)
    print("with sha256 in the reply: click to installed %.2f s; with / without: %.2f to game "
          "started, %.2f for the work" % (d_work, d_started / o_started, d_work / o_work))
if base:
    b_work = med(sum(float(x) for x in r[7:11]) for r in base)
    # Per round too: the two ran seconds apart, so their ratio swings less than either.
    print("ours / baseline: %.2f to game started, %.2f for the work (medians); per round, to "
          "game started: %s" % (o_started / b_started, o_work / b_work, " ".join(
              "%.2f" % (float(r[1]) / float(base_r[1]))
              for r, base_r in zip(mine, base))))
for name, t in peers.items():
    print("time ours / %s: %.2f to game started, %.2f to exit, %.2f for the work "
          "(below 1: ours is faster)" % (name, o_started / t, o_exit / t, o_work / t))
EOF
