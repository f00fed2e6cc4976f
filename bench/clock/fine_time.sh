#!/usr/bin/env bash
# What a program sees of time inside one BIOS tick (FINETIME.COM of tests/programs):
# channel 0's count read back to back (C) and with NOPs between (S), the refresh bit of
# port 61h (R) and the VGA's display-off bit (V). For each it prints the reads that saw
# a new value and the reads, on vorkmag headless (the virtual clock), vorkmag with
# output to a pipe (the host clock) and DOSBox headless, beside what the hardware gives
# at the reader's pace: every value passed between two reads, 65,536 counts, 3,641
# refresh toggles and 3,076 display-off changes a tick at most. It prints figures and
# never judges them.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/clock/fine_time.sh [OPTION]...
  --build DIR      the build folder with vorkmag and finetime.com (default: build/dev)
  --cycles "N..."  DOSBox's fixed cycles per millisecond to run at (default: "3000 20000")
  --no-dosbox      leave DOSBox out
EOF
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
cycles="3000 20000"
use_dosbox=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --cycles) cycles=$2; shift 2 ;;
    --no-dosbox) use_dosbox=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "fine_time: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
vorkmag=$build/app/vorkmag
probe=$build/tests/programs/finetime.com
for file in "$vorkmag" "$probe"; do
  [ -e "$file" ] || { echo "fine_time: $file is missing; build the tree first" >&2; exit 1; }
done
if [ "$use_dosbox" = 1 ] && ! command -v dosbox >/dev/null; then
  echo "fine_time: dosbox is not installed; leaving it out" >&2
  use_dosbox=0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$probe" "$work/FINETIME.COM"
modes="C S R V"

# The hardware's values in a tick for each mode, at most.
limit() {
  case $1 in
    C|S) echo 65536 ;;
    R) echo 3641 ;;
    V) echo 3076 ;;
  esac
}
# "CHANGES READS" and the hardware's figure at that many reads, as one column.
column() {
  local changes=$1 reads=$2 max=$3
  local hardware=$((reads < max ? reads : max))
  printf '%8s %8s %8s' "$changes" "$reads" "$hardware"
}

declare -A headless piped dosbox
printf 'dump %s/screen.txt\nkey enter\n' "$work" > "$work/scenario"
for mode in $modes; do
  "$vorkmag" --script "$work/scenario" --dir "$work" --run FINETIME.COM "${mode}W" >/dev/null
  headless[$mode]=$(head -1 "$work/screen.txt" | awk '{print $1, $2}')
  piped[$mode]=$("$vorkmag" --dir "$work" --run FINETIME.COM "$mode" </dev/null | tr -d '\r' | head -1)
done
if [ "$use_dosbox" = 1 ]; then
  for n in $cycles; do
    {
      printf '[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n'
      printf '[cpu]\ncore=normal\ncycles=fixed %s\n' "$n"
      printf '[autoexec]\n@echo off\nmount c "%s"\nc:\n' "$work"
      for mode in $modes; do printf 'FINETIME %s > %s.TXT\n' "$mode" "$mode"; done
      printf 'exit\n'
    } > "$work/dosbox.conf"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" timeout 120 \
      dosbox -conf "$work/dosbox.conf" -noconsole -exit >"$work/dosbox.log" 2>&1 || {
      cat "$work/dosbox.log" >&2
      exit 1
    }
    for mode in $modes; do dosbox[$mode,$n]=$(tr -d '\r' < "$work/$mode.TXT" | head -1); done
  done
fi

printf '%-4s | %-26s | %-26s' mode "vorkmag headless" "vorkmag to a pipe"
if [ "$use_dosbox" = 1 ]; then
  for n in $cycles; do printf ' | %-26s' "DOSBox cycles=fixed $n"; done
fi
printf '\n%-4s |' ""
for _ in 1 2; do printf ' %8s %8s %8s |' changes reads hardware; done
if [ "$use_dosbox" = 1 ]; then
  for _ in $cycles; do printf ' %8s %8s %8s |' changes reads hardware; done
fi
printf '\n'
for mode in $modes; do
  max=$(limit "$mode")
  # shellcheck disable=SC2086
  printf '%-4s | %s | %s' "$mode" "$(column ${headless[$mode]} "$max")" \
    "$(column ${piped[$mode]} "$max")"
  if [ "$use_dosbox" = 1 ]; then
    # shellcheck disable=SC2086
    for n in $cycles; do printf ' | %s' "$(column ${dosbox[$mode,$n]} "$max")"; done
  fi
  printf '\n'
done
