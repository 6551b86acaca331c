#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite: the tests labelled keyring inside a
# private D-Bus session with an unlocked keyring of their own (scripts/with-keyring.sh), all
# others directly. Runs both groups even when the first fails; fails if either did.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
exec "$root/scripts/run-tests.sh" "$build" 300
