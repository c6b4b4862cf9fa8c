#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang 16 (Debian's clang-16 and
# libclang-rt-16-dev, installed by scripts/setup.sh), AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, then runs each one.
#
#   scripts/fuzz.sh [SECONDS]        a long run: SECONDS per target (default 1800); new inputs that
#                                    reach new code are merged into fuzz/corpus/<target>/ (commit them)
#   scripts/fuzz.sh --smoke [SECONDS]  the short run CI makes (default 5 s per target) on a copy of
#                                    the corpus; the repository is not changed
#
# A crash stops the run with the sanitizer's report; the input that caused it is kept as
# build-fuzz/<target>-crash-*. Every run prints libFuzzer's final statistics (executions per target).
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
seconds=${1:-$([ $smoke = 1 ] && echo 5 || echo 1800)}
build=${KIVO_FUZZ_BUILD_DIR:-build-fuzz}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIVO_BUILD_FUZZ=ON -DKIVO_BUILD_APP=OFF -DKIVO_BUILD_BRIDGE=OFF -DKIVO_BUILD_TESTS=OFF \
    -DKIVO_BUILD_BENCH=OFF -DKIVO_EMBED_UI=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

status=0
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  corpus=fuzz/corpus/${target%_fuzz}
  mkdir -p "$corpus"
  work=$(mktemp -d)
  if [ $smoke = 1 ]; then
    cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    inputs=("$work")
  else
    inputs=("$work" "$corpus")
  fi
  echo "== $target: ${seconds}s =="
  # The short run uses a fixed seed, so CI repeats the inputs a developer's short run tried.
  seed=()
  [ $smoke = 1 ] && seed=(-seed=1)
  if ! "$build/$target" "${seed[@]}" -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 -timeout=20 \
      -rss_limit_mb=2048 -artifact_prefix="$build/$target-" "${inputs[@]}" 2>"$build/$target.log"; then
    status=1
    tail -n 60 "$build/$target.log"
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$build/$target.log" | sed "s/^/$target /" || true
  if [ $smoke = 0 ]; then
    # Keep only the inputs that add coverage: the corpus stays small enough to commit.
    "$build/$target" -merge=1 "$corpus" "$work" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
done
exit $status
