#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh cmake make g++ g++-multilib libgtest-dev libgmock-dev libbenchmark-dev \
  nasm tmux dosbox libunicorn-dev
jobs=$(nproc)
for variant in normal sanitize; do
  dir=build/test-$variant
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$variant" = sanitize ] && flags+=(-DVORK_SANITIZE=ON)
  echo "== $variant build =="
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests =="
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
