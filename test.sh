#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh cmake make g++ g++-multilib libgtest-dev libgmock-dev libbenchmark-dev \
  nasm tmux dosbox libcli11-dev xvfb xdotool xterm kitty imagemagick libgl1-mesa-dri \
  libegl-mesa0 fonts-dejavu-core libpng-dev zlib1g-dev console-data console-setup-linux \
  emscripten chromium nodejs zip libunicorn-dev pkg-config libsdl2-dev
# The browser tests' driver, from the npm registry at the versions of its lock file. A
# node from elsewhere may bring its own npm, which Debian's npm package would conflict with.
command -v npm >/dev/null || scripts/ensure-packages.sh npm
npm ci --prefix web/test --no-audit --no-fund --loglevel=error ||
  echo "npm ci failed: the browser test will say that puppeteer-core is missing and skip" >&2
jobs=$(nproc)
for variant in normal sanitize; do
  dir=build/test-$variant
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORK_WERROR=ON)
  [ "$variant" = sanitize ] && flags+=(-DVORK_SANITIZE=ON)
  echo "== $variant build =="
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests =="
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
