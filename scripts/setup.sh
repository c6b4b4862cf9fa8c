#!/usr/bin/env bash
# Installs what the project needs on Debian 12 (as root), only what is missing, then builds.
# Usage: scripts/setup.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  nlohmann-json3-dev libssl-dev libbrotli-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus-x11 dbus-daemon webkit2gtk-driver chromium
  fonts-dejavu-core curl
  fonts-noto-color-emoji  # the meeting overview's group marks, as a desktop shows them
  dpkg-dev file desktop-file-utils appstream x11-utils
  ripgrep  # the content-search benchmark compares against rg
  clang-16 libclang-rt-16-dev  # the fuzz targets (scripts/fuzz.sh)
  syncthing  # the tests of a Workspace kept in step across two devices
  hunspell-en-us  # the window's spell checker falls back to English (United States)
  at-spi2-core python3-pyatspi  # the window's accessibility tree, read by its tests
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The interface build needs Node.js 20 or newer; Debian 12's own is 18. The npm registry ships
# Node.js builds as packages, so a too-old Node.js is upgraded through npm itself.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js $node_major is too old; installing Node.js 20 from the npm registry"
  npm install -g --no-audit --no-fund node@20
  hash -r
fi

# Interface packages: reinstall only when the lock file changed since the last install.
if [ -f package-lock.json ]; then
  stamp=node_modules/.kivo-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    echo "setup: npm ci"
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
fi

if [ "${1:-}" != "--no-build" ]; then
  scripts/build.sh
fi
