#!/usr/bin/env bash
# Sets up everything (packages and build) and runs every test: back end, interface, end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${KIVO_BUILD_DIR:-build}
status=0

echo "== back-end tests (ctest) =="
(cd "$BUILD_DIR" && xvfb-run -a --server-args="-screen 0 1600x1000x24" ctest --output-on-failure -j 2) || status=1

echo "== fuzz targets, short run =="
scripts/fuzz.sh --smoke 5 || status=1

if [ -f package.json ] && grep -q '"lint"' package.json; then
  echo "== interface lint and type check =="
  npm run --silent lint || status=1
  npm run --silent typecheck || status=1
fi

if [ -f package.json ] && grep -q '"test"' package.json; then
  echo "== interface tests (vitest) =="
  npm test || status=1
fi
if [ -f package.json ] && grep -q '"e2e"' package.json; then
  echo "== end-to-end tests =="
  xvfb-run -a --server-args="-screen 0 1600x1000x24" npm run e2e || status=1
fi
exit $status
