#!/usr/bin/env bash
# What a full-speed mode 13h animation that waits for the vertical retrace (anim13.com:
# a frame drawn, then 3DAh polled for the retrace) costs the host: vorkmag's CPU seconds
# a second, the frames it sent and the bytes a second, on a pseudo-terminal (script(1),
# which answers no query: half blocks) and in kitty on a virtual X server (kitty's
# images). Every run lasts --seconds, then a key ends the program. It prints figures and
# never judges them.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/host/anim_cost.sh [OPTION]...
  --build DIR      the build folder with vorkmag and the test programs (default: build/dev)
  --seconds N      how long each run animates (default: 5)
  --reps N         runs in each terminal, interleaved; the medians are printed (default: 3)
  --speed SPEED    vorkmag's --speed (default: its own, the typical PC of its processor)
  --no-kitty       the pseudo-terminal only
EOF
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
seconds=5
reps=3
use_kitty=1
speed=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --speed) speed="--speed $2"; shift 2 ;;
    --no-kitty) use_kitty=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "anim_cost: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
for n in "$seconds" "$reps"; do
  if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ]; then
    echo "anim_cost: $n is not a number of at least 1" >&2
    exit 2
  fi
done
vorkmag=$build/app/vorkmag
program=$build/tests/programs/anim13.com
for file in "$vorkmag" "$program"; do
  if [ ! -f "$file" ]; then echo "anim_cost: $file is missing; build $build first" >&2; exit 1; fi
done
for tool in script /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then echo "anim_cost: $tool is needed" >&2; exit 1; fi
done
if [ "$use_kitty" = 1 ]; then
  for tool in kitty Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "anim_cost: no $tool on PATH: kitty is left out"
      use_kitty=0
    fi
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/anim-cost.XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/c"
cp "$program" "$work/c/ANIM13.COM"

# What vorkmag runs as, inside the terminal: its CPU time to a file, and script(1)
# between it and the terminal to keep every byte it sends.
cat >"$work/inner.sh" <<EOF
#!/bin/sh
exec /usr/bin/time -f '%U %S %e' -o "\$1" timeout --foreground $((seconds + 20)) "$vorkmag" $speed --dir "$work/c" --run ANIM13.COM
EOF
chmod +x "$work/inner.sh"

# Prints "cpu_per_second frames_per_second bytes_per_second" of one run from its files,
# over the time vorkmag ran (time(1)'s last line: a first one tells of an exit status).
figures() {
  local cpu=$1 log=$2
  local frames
  # A frame is one synchronized update, of half blocks or a kitty image.
  frames=$({ grep -ao $'\e\\[?2026h' "$log" || true; } | wc -l)
  awk -v f="$frames" -v b="$(wc -c <"$log")" \
    '{ s = $3 > 0 ? $3 : 1; printf "%.3f %.1f %.0f\n", ($1 + $2) / s, f / s, b / s }' \
    <(tail -1 "$cpu")
}

run_pty() {
  local n=$1
  (sleep "$seconds"; printf 'q') |
    timeout $((seconds + 30)) script -qfc "$work/inner.sh $work/pty.$n.cpu" "$work/pty.$n.log" \
      >/dev/null 2>&1 || true
  figures "$work/pty.$n.cpu" "$work/pty.$n.log" >>"$work/pty.figures"
}

display=
start_x() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do
    display=$(cat "$work/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then echo "anim_cost: Xvfb did not start" >&2; exit 1; fi
  display=:$display
}

run_kitty() {
  local n=$1 class=animcost$n
  cat >"$work/kitty.$n.sh" <<EOF
#!/bin/sh
script -qfc "$work/inner.sh $work/kitty.$n.cpu" "$work/kitty.$n.log" >/dev/null
EOF
  chmod +x "$work/kitty.$n.sh"
  DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 timeout $((seconds + 40)) kitty --config NONE \
    -o initial_window_width=80c -o initial_window_height=25c -o window_padding_width=0 \
    -o remember_window_size=no -o font_size=10 -o cursor_blink_interval=0 \
    -o enable_audio_bell=no --class "$class" sh "$work/kitty.$n.sh" >"$work/kitty.$n.out" 2>&1 &
  local kitty_pid=$! window=
  for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --classname "$class" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  sleep "$seconds"
  [ -n "$window" ] && DISPLAY=$display xdotool windowfocus --sync "$window" key q 2>/dev/null || true
  wait "$kitty_pid" || true
  if [ ! -s "$work/kitty.$n.cpu" ]; then
    echo "anim_cost: the run in kitty left no figures" >&2
    return
  fi
  figures "$work/kitty.$n.cpu" "$work/kitty.$n.log" >>"$work/kitty.figures"
}

[ "$use_kitty" = 1 ] && start_x
for ((rep = 1; rep <= reps; ++rep)); do
  run_pty "$rep"
  [ "$use_kitty" = 1 ] && run_kitty "$rep"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "anim13.com, $seconds s a run, $reps runs in each terminal, interleaved; vorkmag" \
  "${speed:-at its default speed} from $build"
printf '%-20s %14s %14s %14s\n' terminal "CPU s/s" "frames/s" "bytes/s"
for t in pty kitty; do
  [ -s "$work/$t.figures" ] || continue
  cpu=$(awk '{ print $1 }' "$work/$t.figures" | median)
  frames=$(awk '{ print $2 }' "$work/$t.figures" | median)
  bytes=$(awk '{ print $3 }' "$work/$t.figures" | median)
  label=$t
  [ "$t" = pty ] && label="pty (half blocks)"
  [ "$t" = kitty ] && label="kitty (images)"
  printf '%-20s %14.3f %14.1f %14.0f\n' "$label" "$cpu" "$frames" "$bytes"
done
