#!/usr/bin/env bash
# Figures of the command-line modes' start-up (not a test): the median wall time of each
# mode with no app running, side by side with /bin/true, for every korvane binary given
# (default: BUILD_DIR/korvane), so an older build can be compared with this one. The homes and
# the runtime folder are empty temporary folders: `event` and `hook` find no socket.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS] [KORVANE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-200}
shift $(( $# > 2 ? 2 : $# )) || true
binaries=("$@")
[ ${#binaries[@]} -eq 0 ] && binaries=("$build/korvane")

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/home" "$work/run"
echo '{}' >"$work/input.json"

run() {
  env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin "$@" \
    <"$work/input.json" >/dev/null 2>&1 || true
}

# One mode: every binary and /bin/true in turn within each round, so a machine whose load
# drifts slows all of them alike; the median of the rounds' times in milliseconds.
figures() {  # mode words...
  local -a names=(/bin/true "${binaries[@]}")
  local -a times=()
  for ((i = 0; i < runs; i++)); do
    for ((b = 0; b < ${#names[@]}; b++)); do
      local t0=$EPOCHREALTIME
      if ((b == 0)); then run /bin/true; else run "${names[b]}" "$@"; fi
      local t1=$EPOCHREALTIME
      times+=("$b $(awk -v a="$t0" -v z="$t1" 'BEGIN { printf "%.3f", (z - a) * 1000 }')")
    done
  done
  printf '%s\n' "${times[@]}" | sort -k1,1n -k2,2n | awk -v mode="$*" -v n="$runs" '
    { v[$1, c[$1]++] = $2 }
    END {
      base = v[0, int(n / 2)]
      for (b = 1; (b, 0) in v; b++) {
        m = v[b, int(n / 2)]
        printf "%-12s binary %d  %6.2f ms  (%.1f× /bin/true at %.2f ms)\n", mode, b, m, m / base, base
      }
    }'
}

for ((b = 0; b < ${#binaries[@]}; b++)); do echo "binary $((b + 1)): ${binaries[b]}"; done
for mode in "event" "hook claude" "statusline" "usage Codex" "--check"; do
  # shellcheck disable=SC2086
  figures $mode
done
