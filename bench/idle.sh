#!/usr/bin/env bash
# Figures of the idle app (not a test): the tray app on the sample home with no agent writing,
# CPU time over a minute with the panel it opens at launch, then over a minute with the panel
# closed, and resident memory, under the whole-app bench
# (scripts/e2e.sh: Xvfb, a window manager, a private D-Bus session with the tray watcher).
# Usage: bench/idle.sh [SECONDS] (default 60); the build comes from $KORVANE_BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVANE_IDLE_SECONDS=${1:-60} exec "$root/scripts/e2e.sh" idle
