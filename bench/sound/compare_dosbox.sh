#!/usr/bin/env bash
# The PC's sound beside DOSBox's: each DOS probe runs in vorkmag (--run, with
# --audio-file) and in DOSBox 0.74 (its wave capture, started with Ctrl-F6 on a virtual X
# server, with xdotool), at the same instruction rate; vork-wav reads both captures.
# Prints, for each probe, every sound's pitch, length and level and the silence after it,
# vorkmag beside DOSBox, and the interrupt counts the probe itself prints ("interrupts N"
# in its output). It never judges them.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: bench/sound/compare_dosbox.sh [OPTION]... [PROBE.COM[:ARG]]...
  --build DIR      the build folder with vorkmag, vork-wav and the probes (default: build/dev)
  --rate N         instructions a millisecond for both (default: 20000)
  --seconds S      the longest a probe may run in each (default: 60)
  --channel WHICH  the channel measured: left, right or mix (default: left, as a
                   stereo pair in opposite phase mixes to silence)
  --no-dosbox      leave DOSBox out
  --keep DIR       keep the captures and the probes' output in DIR
A probe runs with ARG as its command line. With no PROBE, the probes are bench/sound's
ticktone.com and those of tests/programs named in the list at the top of this script
that the build has made. A probe prints "interrupts N" or "IRQs N" (after a label if it
likes) for each count to be compared; the rest of what it prints is shown beside too.
USAGE
}

# The sound probes of tests/programs, by the name the build gives them and with their
# command line after a colon; a new probe is added here.
known_probes="tones.com pwm.com sbprobe.com sbprobe.com:P sbprobe.com:W sbprobe.com:F"

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
rate=20000
seconds=60
channel=left
use_dosbox=1
keep=
probes=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --channel) channel=$2; shift 2 ;;
    --no-dosbox) use_dosbox=0; shift ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "compare_dosbox: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) probes+=("$1"); shift ;;
  esac
done
for n in "$rate" "$seconds"; do
  if ! [[ $n =~ ^[0-9]+$ ]]; then echo "compare_dosbox: $n is not a number" >&2; exit 2; fi
done

vorkmag=$build/app/vorkmag
wav=$build/tools/wav/vork-wav
for file in "$vorkmag" "$wav"; do
  if [ ! -x "$file" ]; then
    echo "compare_dosbox: $file is missing; build $build first" >&2
    exit 1
  fi
done
if [ ${#probes[@]} -eq 0 ]; then
  probes=("$build/bench/sound/ticktone.com")
  for name in $known_probes; do
    if [ -f "$build/tests/programs/${name%%:*}" ]; then probes+=("$build/tests/programs/$name"); fi
  done
fi
for probe in "${probes[@]}"; do
  if [ ! -f "${probe%%:*}" ]; then echo "compare_dosbox: ${probe%%:*} is missing" >&2; exit 1; fi
done

# vorkmag writes what the PC plays only with --audio-file; without it only the counts
# are compared.
vorkmag_audio=1
if ! "$vorkmag" --help | grep -q -- --audio-file; then
  echo "compare_dosbox: this vorkmag has no --audio-file: its sounds are left out"
  vorkmag_audio=0
fi
dosbox=$(command -v dosbox || true)
if [ "$use_dosbox" = 1 ]; then
  for tool in dosbox Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "compare_dosbox: no $tool on PATH (apt-get install dosbox xvfb xdotool): DOSBox is left out"
      use_dosbox=0
      break
    fi
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sound-compare.XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$keep" ] && cp "$work"/*.log "$work"/dosbox.conf "$work/out"/ 2>/dev/null || true
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp -r "$work"/out/. "$keep"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/c" "$work/home" "$work/out"

# DOSBox's capture is a key of its own (Ctrl-F6), so it runs on a virtual X server of its
# own, which picks a free display and stays up between the runs (-noreset: a server that
# resets as its last client leaves refuses the next for a moment).
if [ "$use_dosbox" = 1 ]; then
  exec 7>"$work/display"
  Xvfb -displayfd 7 -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 7>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  if [ ! -s "$work/display" ]; then
    echo "compare_dosbox: Xvfb did not start ($(head -c 200 "$work/xvfb.log")): DOSBox is left out"
    use_dosbox=0
  else
    display=:$(head -1 "$work/display")
  fi
fi

# "N N ..." of the probe's "interrupts N" and "IRQs N" lines, or "-".
counts_of() {
  tr -d '\r' <"$1" | sed -n 's/.*\(interrupts\|IRQs\)[ :=]*\([0-9][0-9]*\).*/\2/p' |
    tr '\n' ' ' | sed 's/ $//' | grep . || echo "-"
}

# The rest of what the probe printed, on one line.
said_by() {
  tr -d '\r' <"$1" | grep -v -E '(interrupts|IRQs)[ :=]*[0-9]' | grep -v '^ *$' |
    tr '\n' '/' | sed 's|/$||; s|/| / |g' | cut -c1-60 | grep . || echo "-"
}

# Runs the probe NAME with ARG in vorkmag: its output in OUT/vorkmag-TAG.txt, its sound
# in .wav.
run_vorkmag() {
  local name=$1 arg=$2 tag=$3 args=()
  if [ "$vorkmag_audio" = 1 ]; then args=(--audio-file "$work/out/vorkmag-$tag.wav"); fi
  # shellcheck disable=SC2086  # ARG is the probe's command line, word by word
  timeout "$seconds" "$vorkmag" --speed "${rate}kips" --dir "$work/c" "${args[@]}" \
    --run "$name" $arg >"$work/out/vorkmag-$tag.txt" 2>&1 </dev/null || true
}

# Runs the probe in DOSBox: the autoexec waits at PAUSE until the capture has started,
# then runs it with its output in a file.
run_dosbox() {
  local name=$1 arg=$2 tag=$3
  rm -rf "$work/capture" "$work/c/OUT.TXT"
  cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
captures=$work/capture
[cpu]
core=normal
cycles=fixed $rate
[mixer]
nosound=true
rate=48000
[speaker]
pcspeaker=true
pcrate=48000
[sblaster]
sbtype=sb16
sbbase=220
irq=7
dma=1
hdma=5
oplmode=auto
oplrate=48000
[autoexec]
@echo off
mount c "$work/c"
c:
pause
$name $arg > OUT.TXT
exit
CONF
  DISPLAY=$display HOME="$work/home" SDL_AUDIODRIVER=dummy \
    timeout "$seconds" "$dosbox" -conf "$work/dosbox.conf" -noconsole -exit \
    >"$work/dosbox.log" 2>&1 &
  local pid=$! window= started=0
  # The key is lost until DOSBox shows its window and reads its keys: it is sent again
  # until the capture file is there.
  for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name DOSBox 2>/dev/null | head -1 || true)
    if [ -n "$window" ]; then
      DISPLAY=$display xdotool windowfocus --sync "$window" key ctrl+F6 2>/dev/null || true
      for _ in $(seq 10); do
        if ls "$work"/capture/*.wav >/dev/null 2>&1; then started=1; break 2; fi
        sleep 0.05
      done
    else
      sleep 0.1
    fi
    kill -0 "$pid" 2>/dev/null || break
  done
  if [ "$started" = 1 ]; then
    DISPLAY=$display xdotool windowfocus --sync "$window" key space 2>/dev/null || true
  fi
  wait "$pid" || true
  local capture
  capture=$(ls "$work"/capture/*.wav 2>/dev/null | head -1 || true)
  if [ -n "$capture" ]; then mv "$capture" "$work/out/dosbox-$tag.wav"; fi
  : >"$work/out/dosbox-$tag.txt"
  if [ -f "$work/c/OUT.TXT" ]; then
    tr -d "\r" <"$work/c/OUT.TXT" >"$work/out/dosbox-$tag.txt"
  else
    echo "compare_dosbox: $name $arg did not run in DOSBox (capture $([ "$started" = 1 ] && echo started ||
      echo "never started")); DOSBox said: $(tail -3 "$work/dosbox.log" | tr '\n' ' ')"
  fi
}

# The sounds of a capture as "pitch length level gap" lines, the gap being the silence
# after each (none after the last).
sounds_of() {
  [ -f "$1" ] || return 0
  "$wav" --tsv --channel "$channel" "$1" | awk -F'\t' '
    $1 == "sound" { if (n) print line, gap; n++; line = sprintf("%.1f %.3f %.1f", $4, $3, $5); gap = "-" }
    $1 == "silence" && n { gap = sprintf("%.3f", $3) }
    END { if (n) print line, "-" }'
}

dosbox_version=
if [ "$use_dosbox" = 1 ]; then
  dosbox_version=$("$dosbox" --version 2>&1 | grep -m1 -o 'version [^,]*' || true)
fi
echo "vorkmag $("$vorkmag" --version | awk '{ print $2 }') from $build; DOSBox ${dosbox_version:-left out}"
echo "both at ${rate} instructions a millisecond; the $channel channel; a sound is half its"
echo "swing above -40 dBFS"
for probe in "${probes[@]}"; do
  arg=
  if [[ $probe == *:* ]]; then arg=${probe#*:}; fi
  name=$(basename "${probe%%:*}" | tr '[:lower:]' '[:upper:]')
  tag=$name${arg:+-$arg}
  cp "${probe%%:*}" "$work/c/$name"
  run_vorkmag "$name" "$arg" "$tag"
  if [ "$use_dosbox" = 1 ]; then run_dosbox "$name" "$arg" "$tag"; fi
  echo
  echo "$name${arg:+ $arg}"
  v_counts=$(counts_of "$work/out/vorkmag-$tag.txt")
  d_counts="-" d_said="-"
  if [ "$use_dosbox" = 1 ]; then
    d_counts=$(counts_of "$work/out/dosbox-$tag.txt")
    d_said=$(said_by "$work/out/dosbox-$tag.txt")
  fi
  echo "  interrupts: vorkmag $v_counts; DOSBox $d_counts"
  echo "  it printed: vorkmag $(said_by "$work/out/vorkmag-$tag.txt"); DOSBox $d_said"
  sounds_of "$work/out/vorkmag-$tag.wav" >"$work/v.txt"
  sounds_of "$work/out/dosbox-$tag.wav" >"$work/d.txt"
  printf '  %-3s %-26s %-26s %-14s %s\n' "" "   pitch Hz" "   length s" "   level dBFS" "  then silent s"
  printf '  %-3s %9s %8s %8s %8s %8s %8s %7s %6s %7s %6s\n' "#" "vorkmag" "DOSBox" "diff %" \
    "vorkmag" "DOSBox" "diff ms" "vorkmag" "DOSBox" "vorkmag" "DOSBox"
  awk '
    function pct(a, b) { return (a > 0 && b > 0) ? sprintf("%+.2f", (a - b) / b * 100) : "-" }
    function ms(a, b) { return (a != "" && b != "") ? sprintf("%+.0f", (a - b) * 1000) : "-" }
    function or(a) { return a == "" ? "-" : a }
    FILENAME == ARGV[1] { v[++nv] = $0; next }
    { d[++nd] = $0 }
    END {
      for (i = 1; i <= (nv > nd ? nv : nd); ++i) {
        split(v[i], a, " ")
        split(d[i], b, " ")
        printf "  %-3s %9s %8s %8s %8s %8s %8s %7s %6s %7s %6s\n", i, or(a[1]), or(b[1]),
               pct(a[1], b[1]), or(a[2]), or(b[2]), ms(a[2], b[2]), or(a[3]), or(b[3]),
               or(a[4]), or(b[4])
      }
    }' "$work/v.txt" "$work/d.txt"
  v_n=$(wc -l <"$work/v.txt")
  d_n=$(wc -l <"$work/d.txt")
  if [ "$v_n" -eq 0 ] && [ "$vorkmag_audio" = 1 ]; then echo "  (vorkmag played no sound)"; fi
  if [ "$use_dosbox" = 1 ] && [ "$d_n" -eq 0 ]; then
    echo "  (DOSBox played no sound, or its capture did not start)"
  fi
done
