#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite. The keyring tests get a private
# D-Bus session with an unlocked keyring of their own (scripts/with-keyring.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
cd "$build"
exec "$root/scripts/with-keyring.sh" ctest --output-on-failure --parallel "$(nproc)" --timeout 300
