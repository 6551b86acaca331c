#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private D-Bus session bus and an unlocked
# gnome-keyring whose keyrings live in a temporary folder, removed afterwards. The tests labelled
# keyring run only under this wrapper (they skip without it), so they never touch a real keyring.
#   scripts/with-keyring.sh ctest --test-dir build -L keyring
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 CMD..." >&2; exit 2; }

if [ -z "${KORVANE_KEYRING_SESSION:-}" ]; then
  export KORVANE_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export HOME="$folder" XDG_DATA_HOME="$folder/data"
mkdir -p "$XDG_DATA_HOME"
# With --unlock and a password on stdin the daemon creates and opens a login collection
# without the prompt a headless session could not show.
while IFS= read -r line; do
  [ -n "$line" ] && export "${line?}"
done < <(echo -n pw | gnome-keyring-daemon --unlock --components=secrets --daemonize)
# The daemon may return before it owns its bus name; a client in that gap would have the bus
# start a second, locked keyring.
for _ in $(seq 100); do
  owned=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null || true)
  [[ $owned == *"boolean true"* ]] && break
  sleep 0.05
done
export KORVANE_TEST_KEYRING=1
"$@"
