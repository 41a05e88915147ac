#!/usr/bin/env bash
# Sets everything up, builds, and runs the downloader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh build
./build/zid-downloader "$@"
