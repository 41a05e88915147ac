#!/usr/bin/env bash
# Download benchmark: one large file from nginx on 127.0.0.1 through zid-fetch (one
# DownloadThread: libcurl session, reads straight into 1 MiB blocks written with the server's stamp),
# also with the size and SHA-256 to check (zid+sha256: the digest computed as the blocks are written),
# side by side with `curl -s -o` and `wget -q -O`, and with the two ceilings: the network
# alone (`curl -s -o /dev/null`) and the disk alone (`dd` of the served file, bs=1M, into the
# same file system). The tools take turns in every round (the first one changes from round to
# round), each into a fresh folder; before every run the previous output is deleted and `sync`
# waits for writeback, so no run pays for the one before.
#
#   bench/download-bench.sh [BUILD_DIR]        (default: build)
#
# Environment: ROUNDS (default 5), SIZE_MIB (default 1024), TMPDIR (where the served file and
# the downloads go; needs twice SIZE_MIB free).
# Prints one line per run, then per tool the median wall time, MB/s (10^6 bytes per second),
# the median processor time (user + system: other work on the machine stretches wall times)
# and the highest peak RSS, then our throughput against curl's and wget's, our time against
# each ceiling's, and our peak RSS, with the targets.
set -euo pipefail

build=${1:-build}
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-1024}
fetch="$build/zid-fetch"
[ -x "$fetch" ] || { echo "no $fetch: build it first (cmake --build $build --target zid-fetch)" >&2; exit 2; }
for tool in nginx curl wget dd python3 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zid-download-bench-XXXXXX")
nginx_pid=
. "$(dirname "${BASH_SOURCE[0]}")/nginx.sh"
cleanup() {
  stop_pid "$nginx_pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/out" "$work/nginx"
bytes=$((size_mib * 1024 * 1024))
echo "making a $size_mib MiB file ..."
head -c "$bytes" /dev/urandom > "$work/root/big.bin"
digest=$(sha256sum "$work/root/big.bin" | cut -d' ' -f1)

start_nginx "$work/nginx" "$work/root" big.bin
url="http://127.0.0.1:$nginx_port/big.bin"

# run TOOL ROUND: times one download (or copy) into a fresh folder, checks its size, deletes it.
run() {
  local tool=$1 round=$2 dest="$work/out/$1-$2" file
  mkdir -p "$dest"
  file="$dest/big.bin"
  case $tool in
    zid-fetch) set -- "$fetch" --quiet "$url" "$dest" ;;
    # A digest unlike the file's fails the run (exit status 1).
    zid+sha256) set -- "$fetch" --quiet --size "$bytes" --sha256 "$digest" "$url" "$dest" ;;
    curl) set -- curl -s -o "$file" "$url" ;;
    wget) set -- wget -q -O "$file" "$url" ;;
    # The network alone: nothing is written, so there is no file to check.
    curl-null) file=; set -- curl -s -o /dev/null -w '%{size_download}' "$url" ;;
    dd) set -- dd if="$work/root/big.bin" of="$file" bs=1M status=none ;;
  esac
  sync
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$work/usage" "$@" > "$work/stdout"
  end=$(date +%s%N)
  local got
  if [ -n "$file" ]; then got=$(stat -c %s "$file"); else got=$(cat "$work/stdout"); fi
  [ "$got" = "$bytes" ] || { echo "$tool wrote $got bytes, not $bytes" >&2; exit 1; }
  if [ "$tool" = zid-fetch ] && [ "$round" = 1 ]; then
    cmp -s "$file" "$work/root/big.bin" || { echo "zid-fetch: file differs" >&2; exit 1; }
  fi
  rm -rf "$dest"
  local ms=$(((end - start) / 1000000)) rss user sys
  read -r rss user sys < <(tail -1 "$work/usage")
  printf '%-10s round %d  %6d ms  %7.1f MB/s  cpu %5.2f s  peak RSS %5.1f MiB\n' "$tool" "$round" \
    "$ms" "$(echo "$bytes / $ms / 1000" | bc -l)" "$(echo "$user + $sys" | bc -l)" \
    "$(echo "$rss / 1024" | bc -l)"
  echo "$tool $ms $rss $user $sys" >> "$work/results"
}

tools=(zid-fetch zid+sha256 curl wget curl-null dd)
for round in $(seq "$rounds"); do
  for i in "${!tools[@]}"; do run "${tools[$(((round + i) % ${#tools[@]}))]}" "$round"; done
done

python3 - "$work/results" "$bytes" << 'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
size = int(sys.argv[2])
median = {}
print()
print("%-10s %10s %8s %12s %14s" % ("tool", "median ms", "MB/s", "median cpu s",
                                   "peak RSS MiB"))
peak = {}
for tool in ("zid-fetch", "zid+sha256", "curl", "wget", "curl-null", "dd"):
    mine = [r for r in rows if r[0] == tool]
    median[tool] = statistics.median(int(r[1]) for r in mine)
    cpu = statistics.median(float(r[3]) + float(r[4]) for r in mine)
    peak[tool] = max(int(r[2]) for r in mine) / 1024
    print("%-10s %10d %8.1f %12.2f %14.1f" % (tool, median[tool], size / median[tool] / 1000,
                                             cpu, peak[tool]))
ours = median["zid-fetch"]
print()
print("throughput zid-fetch / curl:      %.2f (target >= 1.20)" % (median["curl"] / ours))
print("throughput zid-fetch / wget:      %.2f" % (median["wget"] / ours))
print("time zid-fetch / curl-null:       %.2f (target <= 1.50; the network alone)"
      % (ours / median["curl-null"]))
print("time zid-fetch / dd:              %.2f (the disk alone)" % (ours / median["dd"]))
print("time zid-fetch / slower ceiling:  %.2f"
      % (ours / max(median["curl-null"], median["dd"])))
print("time zid+sha256 / zid-fetch:      %.2f (the digest's cost)"
      % (median["zid+sha256"] / ours))
print("throughput zid+sha256 / curl:     %.2f" % (median["curl"] / median["zid+sha256"]))
print("peak RSS zid-fetch:               %.1f MiB (target <= 16)" % peak["zid-fetch"])
EOF
