#!/usr/bin/env bash
# run-web.sh [PORT]: builds the page (the virtual PC in WebAssembly, with the demo issue)
# and serves it on http://127.0.0.1:PORT/ (default 8017), on the loopback address only.
# VORK_JOBS sets the build's parallel jobs (default: every processor).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/ensure-packages.sh" cmake make g++ nasm libpng-dev zlib1g-dev console-data \
  console-setup-linux emscripten nodejs
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${VORK_JOBS:-$(nproc)}" --target web_site >/dev/null
exec node "$here/scripts/serve-web.mjs" "$build/web/site" "${1:-8017}"
