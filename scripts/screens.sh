#!/usr/bin/env bash
# The reference pictures of the views: `scripts/screens.sh` builds and compares every scenario
# of tools/shots/ with its picture in tests/screens/ (differences go to build/screens/);
# `scripts/screens.sh --update` renders them all anew into tests/screens/ instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
if [ "${1:-}" = --update ]; then
  for scenario in "$root"/tools/shots/*.json; do
    name=$(basename "$scenario" .json)
    "$build/korvane-shot" "$scenario" "$root/tests/screens/$name.png"
  done
  exit 0
fi
cd "$build" && ctest --output-on-failure --label-regex screens
