#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Idempotent and
# silent when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  clang
  libgtest-dev libgmock-dev
  zlib1g-dev libminizip-dev libcurl4-openssl-dev libjsoncpp-dev libwebsockets-dev
  libxcb1-dev libxcb-shm0-dev libxcb-render0-dev libxcb-shape0-dev libxcb-icccm4-dev
  libxcb-cursor-dev libcairo2-dev libpango1.0-dev libstb-dev
  libxcb-xfixes0-dev
  # tests: fixture servers and peers, and the tools the benchmarks compare against
  python3 zip unzip nginx curl wget libarchive-tools time openssl
  xvfb xdotool x11-utils imagemagick fonts-wqy-microhei xcompmgr openbox
  desktop-file-utils
)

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
