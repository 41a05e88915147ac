#!/usr/bin/env bash
# Extraction benchmark: build/zid-unzip (UnzipToFolder) against `unzip -q` and `bsdtar -xf`
# on two archives made here:
#   small: 20,000 files of 0.1-8 KiB (text-like, compressible) in 200 folders;
#   large: four 128 MiB files, each 64 MiB from /dev/urandom (stored as deflate's raw blocks,
#          like packed game assets) followed by 64 MiB of generated text (about 6:1);
#   stored: the same four files zipped without compression (zip -0), like a package of
#          assets packed already.
# The tools take turns in every round (the first tool changes from round to round), each
# into a fresh empty folder. Nothing is dropped from the page cache: the archive is read from
# memory; before every run the previous output is deleted and `sync` waits for its writeback,
# so no run pays for the one before. Prints median wall times, the ratio of ours to the
# faster peer, peak memory (/usr/bin/time %M) and, since other work on the machine stretches
# wall times, the median processor time (user + system) too. Ours is timed once per worker
# count of WORKERS (ZID_UNZIP_WORKERS), each as a row "zid-unzip/N".
#
# usage: bench/unzip-bench.sh [BUILD_DIR]     (default: build)
# Environment: ROUNDS=5 the rounds; ARCHIVES="small large stored" the archives to time;
# VARIANTS="name=path ..." other builds of zid-unzip to time side by side with ours (to
# compare build parameters; each named as given, run with the default worker count);
# WORKERS="1 2" the worker counts ours is timed with.
set -euo pipefail

build=${1:-build}
rounds=${ROUNDS:-5}
archives=(${ARCHIVES:-small large stored})
workers=(${WORKERS:-1 2})
ours="$(cd "$build" && pwd)/zid-unzip"
declare -A variant=()
for pair in ${VARIANTS:-}; do
  variant[${pair%%=*}]=${pair#*=}
done
for need in "$ours" /usr/bin/time "${variant[@]}"; do
  [ -x "$need" ] || { echo "missing $need" >&2; exit 2; }
done
for tool in unzip bsdtar zip python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zid-unzip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making the archives in $work ..."
python3 - "$work/small" "$work/large" <<'PY'
import os, random, sys
small, large = sys.argv[1], sys.argv[2]
rng = random.Random(1)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
def text(size):
    out, n = [], 0
    while n < size:
        w = rng.choice(words)
        out.append(w)
        n += len(w) + 1
    return (' '.join(out) + '\n')[:size].encode()
for d in range(200):
    folder = os.path.join(small, 'pack%03d' % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, 'item%03d.dat' % f), 'wb') as out:
            out.write(text(rng.randint(100, 8192)))
os.makedirs(large)
block = b''.join(text(65536) for _ in range(16))  # 1 MiB of text, repeated
with open('/dev/urandom', 'rb') as noise:
    for i in range(4):
        with open(os.path.join(large, 'asset%d.bin' % i), 'wb') as out:
            for _ in range(64):
                out.write(noise.read(1 << 20))
            for _ in range(64):
                out.write(block)
PY
(cd "$work/small" && zip -qr "$work/small.zip" .)
(cd "$work/large" && zip -qr "$work/large.zip" . && zip -0 -qr "$work/stored.zip" .)
rm -rf "$work/small" "$work/large"

# run TOOL ARCHIVE DEST: prints "wall_seconds peak_KiB cpu_seconds".
run() {
  local tool=$1 archive=$2 dest=$3 start end
  rm -rf "$dest"
  mkdir "$dest"
  sync
  start=$EPOCHREALTIME
  case $tool in
    zid-unzip/*)
      ZID_UNZIP_WORKERS=${tool#zid-unzip/} /usr/bin/time -f '%M %U %S' -o "$work/mem" \
        "$ours" "$archive" "$dest" >/dev/null ;;
    unzip) /usr/bin/time -f '%M %U %S' -o "$work/mem" unzip -q "$archive" -d "$dest" ;;
    bsdtar) /usr/bin/time -f '%M %U %S' -o "$work/mem" bsdtar -xf "$archive" -C "$dest" ;;
    *) /usr/bin/time -f '%M %U %S' -o "$work/mem" "${variant[$tool]}" "$archive" "$dest" >/dev/null ;;
  esac
  end=$EPOCHREALTIME
  read -r peak user system < <(tail -n 1 "$work/mem")
  echo "$(calc "$end - $start") $peak $(calc "$user + $system")"
}

calc() { awk "BEGIN {print $1}"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

ourRows=()
for n in "${workers[@]}"; do ourRows+=("zid-unzip/$n"); done
tools=("${ourRows[@]}" unzip bsdtar "${!variant[@]}")
for name in "${archives[@]}"; do
  archive="$work/$name.zip"
  unpacked=$(unzip -Zt "$archive" | awk '{print $1 " files, " int($3 / 1048576) " MiB"}')
  echo
  echo "== $name: $unpacked unpacked, $(( $(stat -c %s "$archive") / 1048576 )) MiB zip, $rounds rounds"
  declare -A times=() peaks=() cpus=()
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < ${#tools[@]}; k++)); do
      tool=${tools[$(((k + round) % ${#tools[@]}))]}
      read -r seconds peak cpu < <(run "$tool" "$archive" "$work/out")
      times[$tool]+="$seconds "
      cpus[$tool]+="$cpu "
      [ "${peaks[$tool]:-0}" -ge "$peak" ] || peaks[$tool]=$peak
    done
  done
  declare -A medians=() cpuMedians=()
  printf '  %-12s %9s %9s %9s   %s\n' tool median_s cpu_s peak_MiB "runs (s)"
  for tool in "${tools[@]}"; do
    # shellcheck disable=SC2086
    medians[$tool]=$(median ${times[$tool]})
    # shellcheck disable=SC2086
    cpuMedians[$tool]=$(median ${cpus[$tool]})
    # shellcheck disable=SC2086
    printf '  %-12s %9.3f %9.3f %9.1f   %s\n' "$tool" "${medians[$tool]}" \
      "${cpuMedians[$tool]}" "$(calc "${peaks[$tool]} / 1024")" \
      "$(printf '%.3f ' ${times[$tool]})"
  done
  fastest=unzip
  if (( $(calc "(${medians[bsdtar]} < ${medians[unzip]})") )); then fastest=bsdtar; fi
  for tool in "${ourRows[@]}"; do
    printf '  ratio %s / %s: %.2f wall (target: at most 0.70), %.2f processor time\n' \
      "$tool" "$fastest" "$(calc "${medians[$tool]} / ${medians[$fastest]}")" \
      "$(calc "${cpuMedians[$tool]} / ${cpuMedians[$fastest]}")"
  done
  # The same files as unzip makes, byte for byte.
  rm -rf "$work/out" "$work/check"
  "$ours" "$archive" "$work/out" >/dev/null
  unzip -q "$archive" -d "$work/check"
  diff -rq "$work/out" "$work/check" >/dev/null && echo "  output identical to unzip's" ||
    echo "  OUTPUT DIFFERS FROM UNZIP'S"
  rm -rf "$work/out" "$work/check"
  unset times peaks cpus medians cpuMedians
done
