#!/usr/bin/env bash
# Installs what the benchmarks need beyond scripts/setup.sh (as root on Debian 12), only what is
# missing: the native peer of the start-up benchmark (bench/startup_bench.mjs), Zim Desktop Wiki.
# Usage: scripts/bench-setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  zim  # the native peer: a GTK desktop wiki with one journal page a day as plain files
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench-setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
