#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent and silent when everything is
# already there.
#   tools/setup.sh           what building the downloader and running it (tools/demo.sh) need
#   tools/setup.sh --release what the release build (tools/release.sh) and its check on clean
#                            Debian roots (tools/portable-check.sh) need besides, among them
#                            a static jsoncpp built from Debian's source package into build/deps
#   tools/setup.sh --tests   all that, and what the tests, the fuzz targets and the benchmarks
#                            need
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: tools/setup.sh [--release | --tests]" >&2; exit 2; }
tests=0
release=0
case "${1:-}" in
  "") ;;
  --release) release=1 ;;
  --tests) tests=1 release=1 ;;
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
if [ "$release" -eq 1 ]; then
  packages+=(
    # the static xcb-util that the static xcb-image calls; jsoncpp's source package is
    # unpacked by dpkg-source; the clean roots of the check
    libxcb-util-dev dpkg-dev debootstrap
  )
fi
if [ "$tests" -eq 1 ]; then
  packages+=(
    # test framework; clang for the fuzz targets
    libgtest-dev libgmock-dev clang
    # fixture servers and peers, and the tools the benchmarks compare against
    unzip nginx curl wget aria2 libarchive-tools time openssl
    xvfb xdotool x11-utils imagemagick xcompmgr openbox desktop-file-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  started=$SECONDS
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # apt's own output goes to a log; it is shown whole only when a step fails.
  apt_log=$(mktemp)
  trap 'rm -f "$apt_log"' EXIT
  apt_step() {
    if ! "$@" >>"$apt_log" 2>&1; then
      cat "$apt_log" >&2
      echo "setup: failed: $*" >&2
      exit 1
    fi
  }
  # Another apt run on the machine holds the lock for a while at most: wait for it.
  echo "setup: reading the package lists"
  apt_step $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  echo "setup: downloading and unpacking (a first set-up takes a few minutes)"
  apt_step $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}"
  echo "setup: installed in $((SECONDS - started)) s"
fi
[ "$release" -eq 1 ] || exit 0

# Debian ships jsoncpp shared only, under a soname that changes between releases: the release
# build links a static one, made from the source package of the installed libjsoncpp-dev (so
# its headers are the ones the build sees) with the mirror this machine is configured with.
# Everything stays below build/deps, apt's lists too; nothing of the system's apt is changed.
deps=$PWD/build/deps
read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' libjsoncpp-dev)
stamp=$deps/jsoncpp/complete
[ "$(cat "$stamp" 2>/dev/null)" = "$source $version" ] && exit 0
echo "setup: building a static jsoncpp ($source $version) in $deps"
rm -rf "$deps/apt" "$deps/src" "$deps/jsoncpp-build" "$deps/jsoncpp"
mkdir -p "$deps/apt/sources" "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" \
  "$deps/src"
found=0
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$list" >"$deps/apt/sources/$(basename "$list")"
  found=1
done
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -n 's/^deb \(.*\)/deb-src \1/p' "$list" >"$deps/apt/sources/$(basename "$list")"
  found=1
done
[ "$found" -eq 1 ] || { echo "setup: no apt sources to take the mirror from" >&2; exit 1; }
apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$deps/apt/sources"
  -o "Dir::State::Lists=$deps/apt/lists" -o "Dir::Cache=$deps/apt/cache"
  -o APT::Sandbox::User=root)
log=$deps/jsoncpp.log
if ! {
  timeout 600 "${apt[@]}" update &&
    (cd "$deps/src" && timeout 600 "${apt[@]}" source "$source=$version") &&
    upstream=${version#*:} &&
    cmake -S "$deps/src/$source-${upstream%-*}" -B "$deps/jsoncpp-build" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
      -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
      -DJSONCPP_WITH_CMAKE_PACKAGE=OFF -DCMAKE_INSTALL_PREFIX="$deps/jsoncpp" \
      -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include/jsoncpp &&
    cmake --build "$deps/jsoncpp-build" -j"$(nproc)" &&
    cmake --install "$deps/jsoncpp-build"
} >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "setup: the static jsoncpp could not be built (whole log: $log)" >&2
  exit 1
fi
echo "$source $version" >"$stamp"
