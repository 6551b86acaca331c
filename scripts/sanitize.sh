#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (or $KORVANE_SANITIZE_DIR) and runs it as scripts/test.sh does (scripts/run-tests.sh). Any
# sanitizer report fails the run. Extra arguments go to cmake.
#
# strndup is not intercepted: the system's libxkbcommon-x11 hands it a length past its reply
# buffer whenever Qt connects to an X server (our code calls no strndup). The tests that start
# Qt on a real X server (labels x11 and e2e) run without leak detection: libdbus and Qt keep
# allocations until exit that no stack of ours owns. Everything else of those runs is checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_SANITIZE_DIR:-$root/build-asan}
KORVANE_BUILD_DIR=$build "$root/scripts/build.sh" -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF "$@"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:intercept_strndup=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export KORVANE_TEST_EXCLUDE='x11|e2e'
"$root/scripts/run-tests.sh" "$build" 600 && plain=0 || plain=$?
(cd "$build" && ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
  ctest --output-on-failure --parallel "${KORVANE_TEST_PARALLEL:-$(nproc)}" --timeout 600 \
  --label-regex 'x11|e2e') && x=0 || x=$?
[ "$plain" -eq 0 ] && [ "$x" -eq 0 ]
