#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (or $KORVANE_SANITIZE_DIR) and runs it as scripts/test.sh does (scripts/run-tests.sh). Any
# sanitizer report fails the run. Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_SANITIZE_DIR:-$root/build-asan}
KORVANE_BUILD_DIR=$build "$root/scripts/build.sh" -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF "$@"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$root/scripts/run-tests.sh" "$build" 600
