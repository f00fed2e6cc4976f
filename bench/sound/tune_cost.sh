#!/usr/bin/env bash
# The CPU vorkmag takes while TUNE.COM plays its ten seconds in a terminal (a
# pseudo-terminal from script(1)), with the speaker sounding and with it off, on SDL's
# file-writing audio driver in place of a sound card (it takes the frames at the
# device's pace, as a card does). Prints CPU seconds per second of each run.
# Usage: tune_cost.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build/rel}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bench/sound/TUNE.COM" "$work/"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null TERM=xterm-256color
for what in sound quiet; do
  arg=""
  [ "$what" = quiet ] && arg=Q
  start=$(date +%s.%N)
  times=$( { /usr/bin/time -f "%U %S" script -qec "$build/app/vorkmag --dir $work --run TUNE.COM $arg" /dev/null \
             </dev/null >/dev/null; } 2>&1 | tail -1)
  end=$(date +%s.%N)
  echo "$what: $(echo "$times $start $end" | awk '{ printf "%.4f CPU s/s over %.1f s", ($1 + $2) / ($4 - $3), $4 - $3 }')"
done
