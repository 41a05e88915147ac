#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent and silent when everything is
# already there.
#   tools/setup.sh           what building the downloader and running it (tools/demo.sh) need
#   tools/setup.sh --tests   that, and what the tests, the fuzz targets and the benchmarks need
set -euo pipefail

usage() { echo "usage: tools/setup.sh [--tests]" >&2; exit 2; }
tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1 ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage

packages=(
  # build
  build-essential cmake pkg-config
  zlib1g-dev libminizip-dev libcurl4-openssl-dev libjsoncpp-dev libwebsockets-dev
  libxcb1-dev libxcb-shm0-dev libxcb-render0-dev libxcb-shape0-dev libxcb-icccm4-dev
  libxcb-cursor-dev libxcb-xfixes0-dev libcairo2-dev libpango1.0-dev libstb-dev libssl-dev
  # the subset of the Chinese font the programs carry for their run-time text
  python3-fonttools
  # run: the demo's service and packages, and the font of the window's Chinese text
  python3 zip fonts-wqy-microhei
)
if [ "$tests" -eq 1 ]; then
  packages+=(
    # test framework; clang for the fuzz targets
    libgtest-dev libgmock-dev clang
    # fixture servers and peers, and the tools the benchmarks compare against
    unzip nginx curl wget libarchive-tools time openssl
    xvfb xdotool x11-utils imagemagick xcompmgr openbox desktop-file-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
