#!/usr/bin/env bash
# What a busy program costs the host at each speed: bench/cpu/mix.com (it never waits)
# run by vorkmag (--run, no terminal) for a few seconds at each preset and at max, with
# the CPU seconds it took per second of wall time. The paced speeds sleep between their
# slices, so the figure falls with the speed; max is as busy as the host lets it be.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: bench/clock/speed_cost.sh [OPTION]...
  --build DIR      the build folder with vorkmag and mix.com (default: build/dev)
  --seconds N      how long each run goes on (default: 5)
  --speeds "S ..." the speeds (default: "xt at 386sx 386dx max")
  --cpu MODEL      the processor (default: 386)
USAGE
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
seconds=5
speeds="xt at 386sx 386dx max"
cpu=386
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --speeds) speeds=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "speed_cost: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
vorkmag=$build/app/vorkmag
mix=$build/bench/cpu/mix.com
for file in "$vorkmag" "$mix"; do
  if [ ! -f "$file" ]; then echo "speed_cost: $file is missing; build $build first" >&2; exit 1; fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/speed-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$mix" "$work/MIX.COM"

echo "mix.com on the $cpu for up to $seconds s at each speed (the busy loop never waits)"
printf '%-8s %8s %8s %12s\n' speed "wall s" "CPU s" "CPU s / s"
for speed in $speeds; do
  TIMEFORMAT='%3R %3U %3S'
  out=$({ time timeout "$seconds" "$vorkmag" --cpu "$cpu" --speed "$speed" --dir "$work" \
            --run MIX.COM 65535 >/dev/null 2>&1 </dev/null || true; } 2>&1)
  awk -v s="$speed" '{ cpu = $2 + $3; printf "%-8s %8.2f %8.2f %12.3f\n", s, $1, cpu, cpu / $1 }' <<<"$out"
done
