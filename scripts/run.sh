#!/usr/bin/env bash
# Sets everything up, builds, and starts the tray app on a generated sample home (realistic
# sessions of every agent), so the panel shows what it shows in daily use. Without a display
# it runs `korvane --check` on that home instead. Ctrl+C ends the app (its quit path runs).
# On your own home: build/korvane (no argument) starts the app; build/korvane --check reads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-sample.XXXXXX")
trap 'rm -rf "$home"' EXIT
"$build/korvane-sample-home" "$home"
sample=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "korvane: the tray app on the sample home $home (Ctrl+C quits)" >&2
  "${sample[@]}" "$build/korvane" || true
else
  echo "korvane: no display; reading the sample home $home instead" >&2
  "${sample[@]}" "$build/korvane" --check
fi
