#!/usr/bin/env bash
# Configures and builds into build/ (or $KORVANE_BUILD_DIR). Uses every core unless memory
# is short (about 1.5 GiB per compiler), or $KORVANE_JOBS says otherwise.
# $KORVANE_BUILD_TARGETS (space-separated) builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
jobs=${KORVANE_JOBS:-}
if [ -z "$jobs" ]; then
  jobs=$(nproc)
  avail_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_memory=$(( avail_kib / 1572864 ))
  [ "$by_memory" -lt 1 ] && by_memory=1
  [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
fi
extra=()
[ "${CI:-}" = true ] && extra+=(-DKORVANE_WERROR=ON)
cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" "$@" >/dev/null
targets=()
[ -n "${KORVANE_BUILD_TARGETS:-}" ] && read -r -a targets <<<"--target $KORVANE_BUILD_TARGETS"
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
