#!/usr/bin/env bash
# Builds vorkmag and starts it in this terminal: with no arguments the built-in demo issue,
# otherwise with the arguments given (see ./run.sh --help). ./run.sh --web [PORT] builds
# the page instead and serves it on 127.0.0.1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --web ]; then
  shift
  exec "$here/scripts/run-web.sh" "$@"
fi
"$here/scripts/ensure-packages.sh" cmake make g++ nasm libcli11-dev libpng-dev zlib1g-dev \
  console-data console-setup-linux pkg-config libsdl2-dev libadplug-dev
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DVORK_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build/release" -j "$(nproc)" --target vorkmag >/dev/null
[ $# -eq 0 ] && set -- --demo
exec "$here/build/release/app/vorkmag" "$@"
