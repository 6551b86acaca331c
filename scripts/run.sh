#!/usr/bin/env bash
# Sets everything up, builds, and runs `korvane --check` on a generated sample home.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-sample.XXXXXX")
trap 'rm -rf "$home"' EXIT
"$build/korvane-sample-home" "$home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$build/korvane" --check
