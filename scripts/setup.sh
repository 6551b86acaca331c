#!/usr/bin/env bash
# Installs every build and test dependency from Debian 12 packages. Idempotent: packages
# already present are skipped, and apt-get runs only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang-format
  libsqlite3-dev libzstd-dev libsimdjson-dev nlohmann-json3-dev libicu-dev
  libcurl4-openssl-dev libsecret-1-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # tests: a private keyring, certificates for the loopback HTTPS server, fuzzing
  dbus gnome-keyring openssl clang libclang-rt-14-dev
  # the views: Qt 6 Widgets and the pinned fonts (text and the icon font)
  qt6-base-dev fonts-dejavu-core fonts-material-design-icons-iconfont
  # SVG application icons of the icon themes (Qt's SVG image plugin)
  libqt6svg6
  # the X11 ports (xcb, no Qt) and their tests: a private X server, synthetic keys, xmodmap
  libxcb1-dev xvfb xdotool x11-utils x11-xserver-utils
  # the Qt windows: X Input raw presses; their tests: a window manager that gives focus
  libxcb-xinput-dev matchbox-window-manager
  # the whole-app tests: the tray watcher and the scenarios, the accessibility bus they find
  # widgets on
  python3-dbus python3-gi at-spi2-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
