#!/usr/bin/env bash
# Builds the Debian package of the desktop application into dist-deb/ (kivo-daily_<version>_<arch>.deb).
# Install it with: apt-get install ./dist-deb/kivo-daily_*.deb
# Usage: scripts/package.sh [--no-setup]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--no-setup" ]; then
  scripts/setup.sh
fi
BUILD_DIR=${KIVO_BUILD_DIR:-build}
OUT_DIR=${KIVO_PACKAGE_DIR:-dist-deb}
scripts/build.sh
mkdir -p "$OUT_DIR"
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT_DIR"
rm -rf "$OUT_DIR/_CPack_Packages"
ls -1 "$OUT_DIR"/kivo-daily_*.deb
