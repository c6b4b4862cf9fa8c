#!/usr/bin/env bash
# Sets up everything (packages and build) and starts the desktop window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${KIVO_BUILD_DIR:-build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting under xvfb-run" >&2
  exec xvfb-run -a "$BUILD_DIR/kivo-daily"
fi
exec "$BUILD_DIR/kivo-daily"
