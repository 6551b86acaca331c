#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ (or $KORVANE_FUZZ_DIR) and
# runs each one for a bounded time: `scripts/fuzz.sh [seconds per target, default 20]`.
# Seeds are written by the tests' fixture builders. $KORVANE_FUZZ_PARALLEL targets run at once
# (default 4). Any crash, leak, timeout or memory blow-up fails the script; the input is kept
# in build-fuzz/crashes/<target>/ and the log in build-fuzz/logs/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${KORVANE_FUZZ_DIR:-$root/build-fuzz}
parallel=${KORVANE_FUZZ_PARALLEL:-4}

# Only the fuzz targets and what they link: the app layer is neither fuzzed nor needed here.
configure=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON
           -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF)
KORVANE_BUILD_DIR=$build KORVANE_BUILD_TARGETS=korvane-fuzz-seeds "$root/scripts/build.sh" \
  "${configure[@]}"
mapfile -t targets <"$build/fuzz/targets.txt"
KORVANE_BUILD_DIR=$build KORVANE_BUILD_TARGETS="${targets[*]}" "$root/scripts/build.sh" \
  "${configure[@]}"
rm -rf "$build/seeds" "$build/logs" "$build/crashes"
"$build/fuzz/korvane-fuzz-seeds" "$build/seeds"
mkdir -p "$build/logs"

run() {
  local t=$1 status=0
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  # New inputs go to the first folder; the seed folder is only read.
  "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" \
    "$build/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$t.status"
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
  printf 'fuzz: %-18s %10s executions\n' "$t" "${execs:-?}"
  [ "$(cat "$build/logs/$t.status" 2>/dev/null)" = 0 ] || failed+=("$t")
done
if [ "${#failed[@]}" -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "fuzz: $t failed; input in $build/crashes/$t/" >&2
    tail -n 60 "$build/logs/$t.log" >&2
  done
  exit 1
fi
