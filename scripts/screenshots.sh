#!/usr/bin/env bash
# Remakes README's screenshots (docs/screenshots/) from the real window under Xvfb, in test mode, on a
# sample Workspace. Needs a built program: scripts/build.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run -a -s "-screen 0 1600x1000x24" node scripts/screenshots.mjs "${1:-build/kivo-daily}"
