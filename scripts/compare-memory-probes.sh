#!/usr/bin/env bash
# Runs the memory probes (tests/programs/memprobe.asm: A20, INT 15h, XMS, EMS) and the
# program that keeps more than 640 KiB in EMS and XMS (memhold.asm) in DOSBox and on the
# virtual PC, and prints both answers side by side, DOSBox on the left.
#   scripts/compare-memory-probes.sh [VORKMAG] [DOSBOX-SCREEN-DIR]
# Where they part, DOSBox 0.74 is the one off the documents: its BIOS lacks INT 15h
# 2400h-2403h, E801h and E820h and does not check a block move against the memory
# fitted; its XMS driver reports no HMA, moves odd lengths (XMS 3.0: A7h) and keeps
# 128 KiB for itself; its EMS driver counts 1024 pages in all and answers a request past
# that total with 88h (LIM 4.0: 87h).
set -euo pipefail
cd "$(dirname "$0")/.."
vorkmag=${1:-build/dev/app/vorkmag}
tools=${2:-/work/shared/tools/dosbox-screen}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
nasm -f bin -o "$dir/MEMPROBE.COM" tests/programs/memprobe.asm
nasm -f bin -o "$dir/MEMHOLD.COM" tests/programs/memhold.asm
run() {  # NAME PROGRAM [ARG]
  local name=$1
  shift
  "$tools/dosbox-screen" "$dir" "$dir/$name.bin" "$*" >/dev/null 2>&1
  # The dump's first 25 lines are the screen's text, its attributes follow.
  "$tools/screen2txt" "$dir/$name.bin" 2>/dev/null | sed -n '1,25{s/ *$//;/^$/d;p}' \
    >"$dir/$name.dosbox" || true
  timeout 60 "$vorkmag" --dir "$dir" --run "$@" 2>&1 | tr -d '\r' | sed 's/ *$//' \
    >"$dir/$name.vpc" || true
  echo "== $* (DOSBox | virtual PC)"
  diff -y -W 110 "$dir/$name.dosbox" "$dir/$name.vpc" || true
}
for probe in A I X E; do run "probe-$probe" MEMPROBE.COM "$probe"; done
run hold MEMHOLD.COM
