#!/usr/bin/env bash
# Configures and builds into build/ (or $KORVANE_BUILD_DIR) with all cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
extra=()
[ "${CI:-}" = true ] && extra+=(-DKORVANE_WERROR=ON)
cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
