#!/usr/bin/env bash
# TYPE of a 1 MiB text file to the console: vorkmag on a pseudo-terminal (script(1);
# the screen scrolls through the ANSI console and the video BIOS and is drawn in the
# terminal) beside DOSBox headless (core=dynamic, cycles=max, SDL's dummy video driver),
# and vorkmag's TYPE to NUL. CPU time (user + system), medians of interleaved runs, with
# a run that types nothing taken out. It prints figures and never judges them.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/dos/type_cost.sh [OPTION]...
  --build DIR      the build folder with vorkmag (default: build/dev)
  --vorkmag FILE   another vorkmag beside it, for a before and after (repeatable)
  --reps N         runs of each (default: 5)
  --no-dosbox      leave DOSBox out
EOF
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
reps=5
use_dosbox=1
others=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --vorkmag) others+=("$2"); shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --no-dosbox) use_dosbox=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "type_cost: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
if ! [[ $reps =~ ^[0-9]+$ ]] || [ "$reps" -lt 1 ]; then
  echo "type_cost: --reps takes a number of at least 1" >&2
  exit 2
fi
binaries=("$build/app/vorkmag" "${others[@]}")
for file in "${binaries[@]}"; do
  if [ ! -x "$file" ]; then echo "type_cost: $file is missing" >&2; exit 1; fi
done
if [ "$use_dosbox" = 1 ] && ! command -v dosbox >/dev/null; then
  echo "type_cost: no dosbox on PATH: its row is left out"
  use_dosbox=0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/type-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/home"
# Lines of 10 to 78 letters and spaces, CR LF, cut at 1 MiB.
awk 'BEGIN { srand(1); n = 0; s = "abcdefghij klmnopqrstuvwxyz ABCDEF0123";
  while (n < 1048576) { len = 10 + int(rand() * 69); line = "";
    for (i = 0; i < len; ++i) line = line substr(s, 1 + int(rand() * length(s)), 1);
    printf "%s\r\n", line; n += len + 2 } }' >"$work/c/BIG.TXT"
truncate -s 1048576 "$work/c/BIG.TXT"
bytes=$(wc -c <"$work/c/BIG.TXT")

# CPU seconds of one run (the command and its children).
timed() {
  local TIMEFORMAT='%3U %3S' out
  out=$({ time "$@" >/dev/null 2>&1 </dev/null; } 2>&1) || true
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$out"
}
run_vorkmag() {
  timed timeout 300 script -qfc "$1 --dir $work/c --command '$2'" /dev/null
}
dosbox_conf() {
  cat <<EOF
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
mount c "$work/c"
c:
$1
exit
EOF
}
dosbox_conf "type big.txt" >"$work/type.conf"
dosbox_conf "rem" >"$work/rem.conf"
run_dosbox() {
  timed env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work/home" \
    timeout 300 dosbox -conf "$work/$1.conf" -exit
}

for ((rep = 1; rep <= reps; ++rep)); do
  for ((i = 0; i < ${#binaries[@]}; ++i)); do
    run_vorkmag "${binaries[$i]}" "TYPE BIG.TXT" >>"$work/v$i.type"
    run_vorkmag "${binaries[$i]}" "TYPE BIG.TXT >NUL" >>"$work/v$i.nul"
    run_vorkmag "${binaries[$i]}" "REM" >>"$work/v$i.rem"
  done
  if [ "$use_dosbox" = 1 ]; then
    run_dosbox type >>"$work/dosbox.type"
    run_dosbox rem >>"$work/dosbox.rem"
  fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cost() { awk -v a="$(median <"$1")" -v b="$(median <"$2")" 'BEGIN { printf "%.3f", a - b }'; }
echo "TYPE of $bytes bytes, CPU seconds less a run that types nothing, medians of $reps runs"
printf '%-48s %10s %10s %12s\n' "" "console s" "us a byte" "to NUL s"
dosbox_cost=
if [ "$use_dosbox" = 1 ]; then dosbox_cost=$(cost "$work/dosbox.type" "$work/dosbox.rem"); fi
for ((i = 0; i < ${#binaries[@]}; ++i)); do
  c=$(cost "$work/v$i.type" "$work/v$i.rem")
  n=$(cost "$work/v$i.nul" "$work/v$i.rem")
  label="vorkmag on a pty (${binaries[$i]})"
  printf '%-48s %10s %10.3f %12s\n' "${label:0:48}" "$c" "$(awk -v c="$c" -v b="$bytes" 'BEGIN { print c / b * 1e6 }')" "$n"
done
if [ "$use_dosbox" = 1 ]; then
  printf '%-48s %10s %10.3f %12s\n' "DOSBox headless" "$dosbox_cost" \
    "$(awk -v c="$dosbox_cost" -v b="$bytes" 'BEGIN { print c / b * 1e6 }')" "-"
fi
