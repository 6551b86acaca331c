#!/usr/bin/env bash
# Runs the whole-app scenarios of tests/e2e: `scripts/e2e.sh [SCENARIO...]` (none: all;
# `--list` names them). One private X server (Xvfb, display chosen by -displayfd) with a
# window manager that gives focus serves the run; each scenario gets a private D-Bus session
# (dbus-run-session) and its own fixture home, runtime folder and processes, started and
# stopped by tests/e2e/run.py. Everything started here is stopped by its pid, and a Num Lock
# a scenario left on is turned off before the next one. Exit status: 0 when every scenario
# passed or was skipped and at least one passed, 77 when all were skipped, 1 otherwise.
# Builds nothing: the binaries come from $KORVANE_BUILD_DIR (default build/).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
python=/usr/bin/python3
runner="$root/tests/e2e/run.py"
export PYTHONDONTWRITEBYTECODE=1  # no __pycache__ in the source tree

if [ "${1:-}" = --list ]; then exec "$python" "$runner" --list; fi

missing=()
for program in /usr/bin/Xvfb /usr/bin/matchbox-window-manager /usr/bin/dbus-run-session \
  /usr/bin/xdotool /usr/bin/xprop /usr/bin/xwininfo /usr/bin/xset /usr/bin/xmodmap \
  /usr/bin/xmessage /usr/libexec/at-spi-bus-launcher "$python"; do
  [ -x "$program" ] || missing+=("$program")
done
"$python" -c 'import dbus, gi' 2>/dev/null || missing+=(python3-dbus/python3-gi)
if [ ${#missing[@]} -ne 0 ]; then
  echo "e2e: skipped: missing ${missing[*]} (scripts/setup.sh installs them)"
  exit 77
fi
[ -x "$build/korvane" ] || { echo "e2e: no $build/korvane: build first" >&2; exit 1; }

scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && mapfile -t scenarios < <("$python" "$runner" --list)

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-e2e.XXXXXX")
xvfb= wm= failed=0

stop_pid() {  # SIGTERM, then SIGKILL after 2 s; reaps it
  local pid=$1
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  [ -n "$wm" ] && stop_pid "$wm"
  [ -n "$xvfb" ] && stop_pid "$xvfb"
  if [ "$failed" -eq 0 ] && [ -z "${KORVANE_E2E_KEEP:-}" ]; then
    rm -rf "$work"
  else
    echo "e2e: the scenarios' files are kept in $work"
  fi
}
trap cleanup EXIT
trap 'failed=1; exit 1' INT TERM

# Xvfb writes its display number to the descriptor once it accepts clients.
/usr/bin/Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 250); do [ -s "$work/display" ] && break; sleep 0.02; done
[ -s "$work/display" ] || { failed=1; echo "e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

/usr/bin/matchbox-window-manager -use_titlebar no >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 250); do
  /usr/bin/xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.02
done

numlock_off() {
  if /usr/bin/xset q 2>/dev/null | grep -q 'Num Lock: *on'; then
    /usr/bin/xdotool key Num_Lock
  fi
}

all_skipped=1
for name in "${scenarios[@]}"; do
  mkdir -p "$work/$name"
  /usr/bin/dbus-run-session -- "$python" "$runner" --build "$build" --work "$work/$name" "$name"
  status=$?
  case $status in
    0) all_skipped=0 ;;
    77) ;;
    *) failed=1; all_skipped=0 ;;
  esac
  numlock_off
done

[ "$failed" -ne 0 ] && exit 1
[ "$all_skipped" -eq 1 ] && exit 77
exit 0
