#!/usr/bin/env bash
# Runs a built test suite: `scripts/run-tests.sh BUILD_DIR TIMEOUT`. Tests labelled keyring run
# inside scripts/with-keyring.sh, all others directly (the e2e ones too: each calls
# scripts/e2e.sh, which brings its own X server and D-Bus session); both groups run even when
# the first fails, and the script fails if either did. Each group ends with CTest's own
# summary line. $KORVANE_TEST_PARALLEL tests run at once (default: every core); labels matching
# $KORVANE_TEST_EXCLUDE (a CTest regex) are left out.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
timeout=$2
cd "$build" || exit 1
ctest=(ctest --output-on-failure --parallel "${KORVANE_TEST_PARALLEL:-$(nproc)}" --timeout "$timeout")
exclude=keyring
[ -n "${KORVANE_TEST_EXCLUDE:-}" ] && exclude="keyring|$KORVANE_TEST_EXCLUDE"
"${ctest[@]}" --label-exclude "$exclude"
plain=$?
"$root/scripts/with-keyring.sh" "${ctest[@]}" --label-regex keyring
keyring=$?
[ "$plain" -eq 0 ] && [ "$keyring" -eq 0 ]
