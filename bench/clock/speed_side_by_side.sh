#!/usr/bin/env bash
# The PC's speed beside DOSBox's fixed cycles: looptime.com (a delay loop of 160 x 65,536
# LOOP iterations, timed by the BIOS tick) run by vorkmag (--run, no terminal, so on the
# host's clock) at --speed Nkips and by DOSBox headless with cycles=fixed N, for each
# rate. Both pace by instructions a millisecond, so the ticks should agree. Prints the
# tick counts side by side and the wall time of each run; it never judges them.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: bench/clock/speed_side_by_side.sh [OPTION]...
  --build DIR      the build folder with vorkmag and the test programs (default: build/dev)
  --rates "N ..."  instruction rates, in instructions a millisecond (default: "3000 20000")
  --no-dosbox      leave DOSBox out
USAGE
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
rates="3000 20000"
use_dosbox=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --rates) rates=$2; shift 2 ;;
    --no-dosbox) use_dosbox=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "speed_side_by_side: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
for n in $rates; do
  if ! [[ $n =~ ^[0-9]+$ ]]; then echo "speed_side_by_side: $n is not a number" >&2; exit 2; fi
done

vorkmag=$build/app/vorkmag
probe=$build/tests/programs/looptime.com
for file in "$vorkmag" "$probe"; do
  if [ ! -f "$file" ]; then
    echo "speed_side_by_side: $file is missing; build $build first" >&2
    exit 1
  fi
done
dosbox=$(command -v dosbox || true)
if [ "$use_dosbox" = 1 ] && [ -z "$dosbox" ]; then
  echo "speed_side_by_side: no dosbox on PATH (apt-get install dosbox); its column is left out"
  use_dosbox=0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/speed-side-by-side.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/home"
cp "$probe" "$work/c/LOOPTIME.COM"

# "ticks N" from the probe's output, or "?".
ticks_of() { sed -n 's/.*ticks \([0-9][0-9]*\).*/\1/p' "$1" | tr -d '\r' | head -1 | grep . || echo "?"; }

run_vorkmag() {
  local start end
  start=$(date +%s.%N)
  timeout 600 "$vorkmag" --speed "$1kips" --dir "$work/c" --run LOOPTIME.COM \
    >"$work/vorkmag.out" 2>&1 </dev/null || true
  end=$(date +%s.%N)
  echo "$(ticks_of "$work/vorkmag.out") $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
}

run_dosbox() {
  rm -f "$work/c/OUT.TXT"
  cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=fixed $1
[mixer]
nosound=true
[autoexec]
@echo off
mount c "$work/c"
c:
LOOPTIME.COM > OUT.TXT
exit
CONF
  local start end
  start=$(date +%s.%N)
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work/home" \
    timeout 600 "$dosbox" -conf "$work/dosbox.conf" -noconsole -exit >"$work/dosbox.log" 2>&1 || true
  end=$(date +%s.%N)
  local ticks="?"
  [ -f "$work/c/OUT.TXT" ] && ticks=$(ticks_of "$work/c/OUT.TXT")
  echo "$ticks $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
}

echo "looptime.com: 160 x 65,536 LOOP iterations timed by the BIOS tick (18.2 a second)"
dosbox_version=
[ "$use_dosbox" = 1 ] && dosbox_version=$("$dosbox" --version 2>&1 | grep -m1 -o 'version [^,]*' || true)
echo "vorkmag $("$vorkmag" --version | awk '{ print $2 }') from $build; DOSBox ${dosbox_version:-left out}"
printf '%-12s %14s %10s %14s %10s\n' "rate" "vorkmag ticks" "wall s" "DOSBox ticks" "wall s"
for rate in $rates; do
  read -r v_ticks v_wall <<<"$(run_vorkmag "$rate")"
  d_ticks="-" d_wall="-"
  if [ "$use_dosbox" = 1 ]; then read -r d_ticks d_wall <<<"$(run_dosbox "$rate")"; fi
  printf '%-12s %14s %10s %14s %10s\n' "${rate}kips" "$v_ticks" "$v_wall" "$d_ticks" "$d_wall"
done
