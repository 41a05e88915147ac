#!/usr/bin/env bash
# Link benchmark: our automatic installation of a package of about 200 MiB from nginx on
# 127.0.0.1 over two shaped links, side by side with the tools a user would reach for:
#   (a) limit_rate 20m per connection, as many connections as a client likes;
#   (b) one connection per client (limit_conn 1, the others refused with 503) at limit_rate 80m.
# The package: about 20,000 small deflated text files in 250 folders (about 50 MiB packed),
# then one stored file of 150 MiB of random bytes, last in the archive, so that the extraction
# of the small files can overlap the download of the large one. It is made with zip once per
# run. Peers, taking turns with ours (the first one changes from round to round), each into a
# fresh folder after `sync`: curl -s -o + bsdtar -xf, aria2c -x 4 -s 4 + bsdtar -xf, and
# curl -s -o /dev/null (the network alone).
#
#   bench/link-bench.sh [BUILD_DIR]        (default: build)
#
# Environment: ROUNDS (default 3); TMPDIR (where the package, the installs and the downloads
# go; needs about 1 GiB free); ZID_CONNECTIONS, passed on to our downloader unchanged (the
# number of connections it may open); PROFILE_CMD as in install-bench.sh.
# Needs BUILD_DIR/zid-downloader, zid-brand and zid-describe (bash tools/build.sh build).
#
# Prints one line per run; then per link the medians: ours from the automatic click
# ("installing into") to "installed in", and to exit; the peers' times; our highest peak RSS;
# our time against each peer's, beside the targets.
set -euo pipefail

build=${1:-build}
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/bench/headless.sh"
need_build "$build" zid-downloader zid-brand zid-describe
for tool in nginx curl aria2c bsdtar unzip python3 zip bc timeout /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing $tool (tools/setup.sh --tests)" >&2; exit 2; }
done
# Loopback only: no proxy may take the requests of curl, aria2c or the downloader's libcurl.
unset UNZIP UNZIPOPT ZIP ZIPOPT
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

work=$(mktemp -d "${TMPDIR:-/tmp}/zid-link-bench-XXXXXX")
pids=()
. "$here/bench/nginx.sh"
. "$here/bench/demo-service.sh"
cleanup() {
  local pid
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

# The package: the demo game's files, the small files, then world.pak (appended, so last).
echo "making the package ..."
mkdir -p "$work/pkgs" "$work/stage" "$work/out"
bash "$here/tools/make_demo_game.sh" "$work/demo"
unzip -q "$work/demo/tidal-main.zip" -d "$work/stage"
timeout 300 python3 - "$work/stage/assets" << 'EOF'
import os, random, sys
# Text-like, packing about two to one: lines of words from a small vocabulary.
out, rng = sys.argv[1], random.Random(18)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 9)))
         for _ in range(1500)]
for i in range(20000):
    folder = os.path.join(out, "set%03d" % (i % 250))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "item%05d.txt" % i), "w") as f:
        f.writelines("%s = %d\n" % (" ".join(rng.choices(words, k=9)), rng.randint(0, 999))
                     for _ in range(rng.randint(30, 90)))
EOF
head -c $((150 * 1024 * 1024)) /dev/urandom > "$work/stage/data/world.pak"
package="$work/pkgs/tidal-main.zip"
(cd "$work/stage" && timeout 300 zip -q -r "$package" . -x data/world.pak &&
  timeout 300 zip -q -0 "$package" data/world.pak)
# What every installation must hold: one checksum over all the package's files in name order.
manifest() {
  (cd "$1" && find tidal.exe README.txt data 存档 assets -type f | LC_ALL=C sort | tr '\n' '\0' |
    xargs -0 cat | cksum)
}
expect_sum=$(manifest "$work/stage")
expect_files=$(cd "$work/stage/assets" && find . -type f | wc -l)
rm -rf "$work/stage" "$work/demo"
bytes=$(stat -c %s "$package")
printf 'package: %d bytes (%.1f MiB), %d small files, then world.pak (stored)\n' "$bytes" \
  "$(echo "$bytes / 1048576" | bc -l)" "$expect_files"
echo "ZID_CONNECTIONS for ours: ${ZID_CONNECTIONS-(unset)}"

# Per link: an nginx, a demo service answering with the package's size and SHA-256 at that
# nginx's address, and a branded copy of ours asking that service.
declare -A url
for link in a b; do
  case $link in
    a) NGINX_RATE=20m NGINX_CONN='' start_nginx "$work/nginx-$link" "$work/pkgs" tidal-main.zip ;;
    b) NGINX_RATE=80m NGINX_CONN=1 start_nginx "$work/nginx-$link" "$work/pkgs" tidal-main.zip ;;
  esac
  pids+=("$nginx_pid")
  url[$link]="http://127.0.0.1:$nginx_port/tidal-main.zip"
  mkdir -p "$work/service-$link" "$work/bin-$link"
  "$build/zid-describe" --version v1.0.3 "$package" "${url[$link]}" > "$work/config-$link.json"
  start_demo_service "$work/service-$link" "$work/pkgs" "$work/config-$link.json"
  pids+=("$service_pid")
  # zid-brand warns that the addresses go to this machine: that is the point here.
  "$build/zid-brand" --in "$build/zid-downloader" --out "$work/bin-$link/zid-downloader" \
    --auto-mode 1 --channel-name none \
    --config-url "http://127.0.0.1:$service_port/ConfigServer/AppConfig?channel=tdhpcgw&platform=1" \
    2> "$work/brand.err" || { cat "$work/brand.err" >&2; exit 1; }
done
echo "link a: limit_rate 20m per connection       ${url[a]}"
echo "link b: limit_conn 1 (503), limit_rate 80m  ${url[b]}"

# check_install LABEL DIR ROUND: the files are all there; in round 1 their contents too.
check_install() {
  local label=$1 dir=$2 round=$3
  [ -x "$dir/tidal.exe" ] || { echo "$label: no tidal.exe" >&2; exit 1; }
  [ "$(find "$dir/assets" -type f | wc -l)" = "$expect_files" ] ||
    { echo "$label: files missing" >&2; exit 1; }
  if [ "$round" = 1 ] && [ "$(manifest "$dir")" != "$expect_sum" ]; then
    echo "$label: the files differ from the package's" >&2
    exit 1
  fi
}

# ours LINK ROUND: results line "LINK ours ROUND click-to-installed start-to-exit peak-RSS".
ours() {
  local link=$1 round=$2 bin="$work/bin-$1" log="$work/ours-$1-$2.log" status=0
  run_headless "$work" "$bin" "$log" "$work/ours-$1-$2.err" "$work/usage" || status=$?
  if [ "$status" != 0 ] || ! grep -q "zid-downloader: installed in" "$log"; then
    echo "our downloader failed on link $link (status $status):" >&2
    cat "$log" "$work/ours-$1-$2.err" >&2
    exit 1
  fi
  check_install "ours ($link)" "$bin/tidalharvests" "$round"
  local rss
  read -r rss _ < <(tail -1 "$work/usage")
  python3 - "$log" "$run_start" "$run_end" "$link" "$round" "$rss" >> "$work/results" << 'EOF'
import sys
log, start, end, link, rnd, rss = sys.argv[1:]
stamps = {}
for line in open(log, encoding="utf-8", errors="replace"):
    t, _, text = line.rstrip("\n").partition(" ")
    for key, head in (("click", "installing into"), ("installed", "installed in")):
        if text.startswith("zid-downloader: " + head):
            stamps.setdefault(key, float(t))
work = stamps["installed"] - stamps["click"]
print("%s ours %s %.4f %.4f %s" % (link, rnd, work, float(end) - float(start), rss))
EOF
  rm -rf "${bin:?}/tidalharvests"
}

# peer LINK TOOL ROUND: the download and the extraction timed as one, into a fresh folder. A
# failed run is recorded as such (a peer may not cope with a link) rather than ending the
# benchmark. Results line "LINK TOOL ROUND seconds", or "... failed".
peer() {
  local link=$1 tool=$2 round=$3 dest="$work/out/$2" u=${url[$1]} status=0
  rm -rf "$dest"
  mkdir -p "$dest/out"
  sync
  local start end
  start=$EPOCHREALTIME
  case $tool in
    curl+bsdtar) timeout -k 5 300 curl -s -f -o "$dest/pkg.zip" "$u" || status=$? ;;
    aria2c+bsdtar)
      timeout -k 5 300 aria2c -q -x 4 -s 4 --console-log-level=error --allow-overwrite=true \
        --auto-file-renaming=false --no-conf -d "$dest" -o pkg.zip "$u" || status=$?
      ;;
    curl-network) timeout -k 5 300 curl -s -f -o /dev/null "$u" || status=$? ;;
  esac
  if [ "$status" = 0 ] && [ "$tool" != curl-network ]; then
    timeout -k 5 300 bsdtar -xf "$dest/pkg.zip" -C "$dest/out" || status=$?
  fi
  end=$EPOCHREALTIME
  if [ "$status" != 0 ]; then
    echo "$link $tool $round failed" >> "$work/results"
  else
    [ "$tool" = curl-network ] || check_install "$tool ($link)" "$dest/out" "$round"
    [ -z "$(find "$dest" -maxdepth 1 -name '*.aria2')" ] ||
      { echo "$tool: a control file was left" >&2; exit 1; }
    echo "$link $tool $round $(echo "$end - $start" | bc -l)" >> "$work/results"
  fi
  rm -rf "$dest"
}

tools=(ours curl+bsdtar aria2c+bsdtar curl-network)
n=${#tools[@]}
echo
for round in $(seq "$rounds"); do
  links="a b"
  [ $((round % 2)) = 1 ] || links="b a"
  for link in $links; do
    for i in $(seq 0 $((n - 1))); do
      tool=${tools[$(((round - 1 + i) % n))]}
      if [ "$tool" = ours ]; then ours "$link" "$round"; else peer "$link" "$tool" "$round"; fi
      tail -1 "$work/results" | awk '{
        extra = ($2 == "ours") ? sprintf("  (exit %.2f s, peak RSS %.1f MiB)", $5, $6 / 1024) : ""
        printf "link %s  round %s  %-14s %s%s\n", $1, $3, $2,
          ($4 == "failed") ? "failed" : sprintf("%6.2f s", $4), extra }'
    done
  done
done

python3 - "$work/results" "$bytes" << 'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
size = int(sys.argv[2])
def times(link, tool, col=3):
    return [float(r[col]) for r in rows if r[0] == link and r[1] == tool and r[3] != "failed"]
def med(xs):
    return statistics.median(xs) if xs else float("nan")
shapes = {"a": "limit_rate 20m per connection", "b": "limit_conn 1 (503), limit_rate 80m"}
targets = {"a": {"aria2c+bsdtar": 0.9, "curl+bsdtar": 0.35}, "b": {"curl-network": 1.08}}
labels = (("ours", "ours, click to installed"), ("ours-exit", "ours, start to exit"),
          ("curl+bsdtar", "curl + bsdtar"), ("aria2c+bsdtar", "aria2c -x4 -s4 + bsdtar"),
          ("curl-network", "curl -o /dev/null (network)"))
print()
print("medians over %d rounds; package %.1f MiB; MB/s = 10^6 bytes / s over the package" %
      (len(times("a", "ours")), size / 1048576))
for link, shape in shapes.items():
    ours = med(times(link, "ours"))
    print()
    print("link %s: %s" % (link, shape))
    print("  %-30s %8s %8s  %s" % ("", "median s", "MB/s", "runs (s)"))
    for tool, label in labels:
        xs = times(link, "ours", 4) if tool == "ours-exit" else times(link, tool)
        failed = sum(1 for r in rows if r[0] == link and r[1] == tool and r[3] == "failed")
        print("  %-30s %8.2f %8.1f  %s%s" % (label, med(xs), size / med(xs) / 1e6,
              " ".join("%.2f" % x for x in xs), "  (%d failed)" % failed if failed else ""))
    rss = max(int(r[5]) for r in rows if r[0] == link and r[1] == "ours") / 1024
    print("  ours peak RSS %.1f MiB (target at most 40: %s)" % (rss, "met" if rss <= 40 else "missed"))
    for tool in ("aria2c+bsdtar", "curl+bsdtar", "curl-network"):
        ratio = ours / med(times(link, tool))
        goal = targets[link].get(tool)
        print("  ours / %-22s %5.2f%s" % (tool, ratio, "" if goal is None else
              "  (target at most %.2f: %s)" % (goal, "met" if ratio <= goal else "missed")))
EOF
