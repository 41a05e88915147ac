#!/usr/bin/env bash
# Sets everything up, builds, starts the bundled demo service on 127.0.0.1 and runs the
# downloader against it: the window when there is a display, else the automatic build
# without one, printing its progress here. Then says what was installed where and stops the
# service. Arguments, if any, replace the demo's command line (the channel's tokens).
#
# Everything the demo writes stays below build/demo/: it runs with a home of its own there,
# so the real desktop, menus and registry are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh build

demo="$PWD/build/demo"
port=18151
hall=18152
rm -rf "$demo/home" "$demo/bin" "$demo/packages"
mkdir -p "$demo/home/Desktop" "$demo/bin" "$demo/run"
chmod 700 "$demo/run"

# Big enough that a person sees the bar move; the service paces it to about 4 MB/s.
bash tools/make_demo_game.sh "$demo/packages" --main-size-mib 12

: >"$demo/service.log"
python3 tools/demo_service.py --root "$demo/packages" --port "$port" --hall-port "$hall" \
  --pace 65536,15 --describe "$PWD/build/zid-describe" --log "$demo/service.log" \
  >"$demo/service.out" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^demo-service port' "$demo/service.out" && break
  if ! kill -0 "$service" 2>/dev/null; then
    echo "demo: the demo service could not start:" >&2
    cat "$demo/service.out" >&2
    exit 1
  fi
  sleep 0.1
done
echo "demo: demo service on http://127.0.0.1:$port (log: $demo/service.log)"

if [ $# -gt 0 ]; then
  arguments=("$@")
else
  arguments=(ID=demo-player key=0 sig=0 "PORT=$hall")
fi

# A home of the demo's own; the display's credentials stay reachable from the real one.
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
export HOME="$demo/home" XDG_RUNTIME_DIR="$demo/run"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME

if [ -n "${DISPLAY:-}" ]; then
  program="$PWD/build/zid-downloader"
  echo "demo: the window opens on $DISPLAY: click 立即安装 (install), then 开始游戏 (play)"
else
  # Nobody could click without a display: the automatic build runs by itself.
  program="$demo/bin/zid-downloader"
  # The demo's addresses are this machine's on purpose: zid-brand's warnings about them are
  # for publishers, not for this build.
  build/zid-brand --in build/zid-downloader --out "$program" --auto-mode 1 \
    2> >(grep -v 'goes to this machine' >&2)
  echo "demo: no display: running the automatic build, which installs beside itself"
fi
"$program" "${arguments[@]}"

registry="$HOME/.local/state/zid/registry/HKEY_LOCAL_MACHINE"
folder=""
if [ -z "${DISPLAY:-}" ]; then
  folder="$demo/bin/tidalharvests/"
elif [ -f "$registry/SOFTWARE/KESTRAVO/ZID/潮汐收获" ]; then
  folder=$(cat "$registry/SOFTWARE/KESTRAVO/ZID/潮汐收获")
fi
echo
if [ -n "$folder" ] && [ -f "$folder/tidal.exe" ]; then
  echo "demo: 潮汐收获 is installed in $folder"
  (cd "$folder" && find . -maxdepth 2 -not -name . | sort | sed 's/^/  /')
  uninstall="$registry/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Newtidalharvests"
  if [ -d "$uninstall" ]; then
    echo "demo: uninstall entry in $uninstall:"
    for value in "$uninstall"/*; do echo "  $(basename "$value") = $(cat "$value")"; done
  fi
  shortcuts=$(find "$HOME/Desktop" "$HOME/.local/share/applications" -name '*.desktop' 2>/dev/null || true)
  if [ -n "$shortcuts" ]; then echo "demo: shortcuts:"; echo "$shortcuts" | sed 's/^/  /'; fi
  if [ -f "$folder/tidal-started.log" ]; then
    echo "demo: the game started; it wrote $folder/tidal-started.log:"
    sed 's/^/  /' "$folder/tidal-started.log"
  else
    echo "demo: the game was not started"
  fi
else
  echo "demo: nothing was installed"
fi
echo "demo: the service received $(grep -c '^report' "$demo/service.log" || true) reports" \
  "and $(grep -c '^hall /' "$demo/service.log" || true) hall links (log: $demo/service.log)"
