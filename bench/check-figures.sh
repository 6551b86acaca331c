#!/usr/bin/env bash
# Figures of `korvane --check` on generated homes (not a test): wall time, CPU time and peak
# RSS under /usr/bin/time -v, for a home of N sessions and one of 300 logs that are each one
# 480 KB line. Usage: bench/check-figures.sh [BUILD_DIR] [SESSIONS] [KORVANE...]
# Every korvane binary given (default: BUILD_DIR/korvane) runs on the same homes, side by
# side, so an older build can be compared with this one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sessions=${2:-2000}
shift $(( $# > 2 ? 2 : $# )) || true
binaries=("$@")
[ ${#binaries[@]} -eq 0 ] && binaries=("$build/korvane")

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-figures-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/korvane-bench-home" "$work/sessions" sessions "$sessions"
"$build/korvane-bench-home" "$work/long-lines" long-lines 300

run() {  # binary home label
  local out="$work/time.txt"
  env -i HOME="$2" PATH=/usr/bin:/bin /usr/bin/time -v "$1" --check >"$work/check.txt" 2>"$out"
  awk -v label="$3" -v bin="$1" -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = p[n] + (n > 1 ? p[n-1] * 60 : 0) }
    /User time/ { user = $2 } /System time/ { sys = $2 } /Maximum resident/ { rss = $2 }
    END { printf "%-12s %-40s wall %6.2f s  cpu %6.2f s  peak RSS %6.1f MiB\n",
                 label, bin, wall, user + sys, rss / 1024 }' "$out"
  grep '^Read seconds' "$work/check.txt" | sed 's/^/             /'
}

for binary in "${binaries[@]}"; do
  run "$binary" "$work/sessions" "$sessions-sessions"
  run "$binary" "$work/long-lines" "long-lines"
done
