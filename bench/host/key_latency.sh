#!/usr/bin/env bash
# A key at the magazine's menus to the change of the screen it makes, as a person sees
# it: on a virtual X server, vorkmag in xterm and the magazine's DOS build in DOSBox
# (core=dynamic, cycles=max: a VGA's timing at the emulated PC's pace), the window's
# pixels read over and over (screen_watch) while xdotool sends Down (a pull-down opens)
# and then Escape (it closes). Prints the milliseconds from the key to the first and to
# the last change, medians over the runs. It prints figures and never judges them.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/host/key_latency.sh [OPTION]...
  --build DIR      the build folder (default: build/dev): vorkmag, the test magazine,
                   the DOS build and screen_watch
  --vorkmag FILE   another vorkmag beside it, for a before and after (repeatable)
  --reps N         runs of each (default: 3)
  --no-dosbox      leave DOSBox out
EOF
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
reps=3
use_dosbox=1
others=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --vorkmag) others+=("$2"); shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --no-dosbox) use_dosbox=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "key_latency: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
if ! [[ $reps =~ ^[0-9]+$ ]] || [ "$reps" -lt 1 ]; then
  echo "key_latency: --reps takes a number of at least 1" >&2
  exit 2
fi
watch=$build/bench/host/screen_watch
magazine=$build/tests/shell/magazine
for file in "$build/app/vorkmag" "$watch" "$magazine"; do
  if [ ! -e "$file" ]; then echo "key_latency: $file is missing; build $build first" >&2; exit 1; fi
done
for tool in Xvfb xdotool xterm; do
  if ! command -v "$tool" >/dev/null; then echo "key_latency: $tool is needed" >&2; exit 1; fi
done
if [ "$use_dosbox" = 1 ] && { ! command -v dosbox >/dev/null || [ ! -f "$build/dos/VORKMAG.COM" ]; }; then
  echo "key_latency: no dosbox or no DOS build in $build/dos: DOSBox is left out"
  use_dosbox=0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/key-latency.XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
display=
for _ in $(seq 100); do
  display=$(cat "$work/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  sleep 0.1
done
if [ -z "$display" ]; then echo "key_latency: Xvfb did not start" >&2; exit 1; fi
export DISPLAY=:$display

# The window of the newest client named $1, waited for.
find_window() {
  local window=
  for _ in $(seq 100); do
    window=$(xdotool search "$@" 2>/dev/null | tail -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  echo "$window"
}

# One run: the intro ended with Space, then Down and Escape measured; appends
# "down_first down_last escape_first escape_last" to $work/$1.figures.
measure() {
  local name=$1 window=$2
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 3
  xdotool key space
  sleep 2
  local down escape
  # A redraw's changes follow each other within a frame or two; a blink comes a quarter
  # of a second later and is not part of it.
  down=$("$watch" "$window" 150 4000 xdotool key Down || true)
  sleep 1
  escape=$("$watch" "$window" 150 4000 xdotool key Escape || true)
  echo "$down $escape" >>"$work/$name.figures"
}

run_vorkmag() {
  local name=$1 binary=$2 n=$3
  rm -rf "$work/mag" && cp -r "$magazine" "$work/mag"
  xterm -geometry 80x25 -b 0 -fa 'DejaVu Sans Mono' -fs 10 -name "kl$name$n" \
    -xrm 'XTerm*cursorBlink: false' -e "$binary" --dir "$work/mag" >/dev/null 2>&1 &
  local pid=$!
  local window
  window=$(find_window --classname "kl$name$n")
  [ -n "$window" ] && measure "$name" "$window"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

run_dosbox() {
  local n=$1
  rm -rf "$work/mag" && cp -r "$magazine" "$work/mag"
  cp "$build/dos/VORKMAG.COM" "$build/dos/VKCMD.COM" "$work/mag/"
  cat >"$work/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[autoexec]
@echo off
mount c "$work/mag"
c:
SET COMSPEC=C:\\VKCMD.COM
VORKMAG
EOF
  SDL_AUDIODRIVER=dummy HOME="$work/home" dosbox -conf "$work/dosbox.conf" >/dev/null 2>&1 &
  local pid=$!
  local window
  window=$(find_window --name DOSBox)
  [ -n "$window" ] && measure dosbox "$window"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

names=(vorkmag)
binaries=("$build/app/vorkmag")
for ((i = 0; i < ${#others[@]}; ++i)); do
  names+=("other$i")
  binaries+=("${others[$i]}")
done
for ((rep = 1; rep <= reps; ++rep)); do
  for ((i = 0; i < ${#names[@]}; ++i)); do run_vorkmag "${names[$i]}" "${binaries[$i]}" "$rep"; done
  [ "$use_dosbox" = 1 ] && run_dosbox "$rep"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "the magazine's first pull-down, key to screen change under Xvfb, ms, medians of $reps runs"
printf '%-40s %12s %12s %12s %12s\n' "" "Down first" "Down last" "Esc first" "Esc last"
all=("${names[@]}")
[ "$use_dosbox" = 1 ] && all+=(dosbox)
for name in "${all[@]}"; do
  [ -s "$work/$name.figures" ] || continue
  label=$name
  case $name in
    vorkmag) label="vorkmag in xterm ($build)" ;;
    other*) label="vorkmag in xterm (${others[${name#other}]})" ;;
    dosbox) label="DOSBox, the DOS build" ;;
  esac
  row=()
  for column in 1 2 3 4; do
    row+=("$(awk -v c="$column" '$c != "none" { print $c }' "$work/$name.figures" | median)")
  done
  printf '%-40s %12s %12s %12s %12s\n' "${label:0:40}" "${row[@]}"
done
