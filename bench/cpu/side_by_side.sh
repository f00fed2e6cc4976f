#!/usr/bin/env bash
# The interpreter beside DOSBox's dynamic core (its recompiler) on the same programs:
# mix.com (16-bit) and three programs of 32-bit code (a sieve, a CRC-32 and a fixed-point
# Mandelbrot, each printing a checksum), run for a number of rounds by vorkmag (--run, no
# terminal) for each processor model that has their instructions and by DOSBox
# headless, interleaved, several times. Prints MIPS by wall
# time and by CPU time (user + system of the process), medians over the repetitions, and
# the ratio to DOSBox; with --callgrind also the host instructions per guest instruction.
# vorkmag runs at --speed max. Start-up is taken out: every repetition also runs one
# round, and the figures use the difference. It prints figures and never judges them.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/cpu/side_by_side.sh [OPTION]...
  --build DIR         the build folder with vorkmag and the programs (default: build/dev)
  --reps N            repetitions of every run (default: 5)
  --rounds N          rounds of the mix per run, 2 to 65535 (default: 65535, about
                      565 million instructions)
  --programs "P ..."  programs, each NAME or NAME:ROUNDS (default: mix sieve32:2000
                      crc32:8000 mandel32:400, some 450-500 million instructions each)
  --models "M ..."    processor models (default: every one vorkmag --help names; the
                      32-bit programs run on the 80386 and later only)
  --no-dosbox         leave DOSBox out
  --callgrind         also count host instructions per guest instruction with callgrind
  --callgrind-rounds N  rounds for that (default: 300)
EOF
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/dev
reps=5
rounds=65535
programs="mix sieve32:2000 crc32:8000 mandel32:400"
models=
use_dosbox=1
callgrind=0
callgrind_rounds=300
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --models) models=$2; shift 2 ;;
    --no-dosbox) use_dosbox=0; shift ;;
    --callgrind) callgrind=1; shift ;;
    --callgrind-rounds) callgrind_rounds=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "side_by_side: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
for n in "$reps" "$rounds" "$callgrind_rounds"; do
  if ! [[ $n =~ ^[0-9]+$ ]]; then echo "side_by_side: $n is not a number" >&2; exit 2; fi
done
if [ "$rounds" -lt 2 ] || [ "$rounds" -gt 65535 ] || [ "$reps" -lt 1 ]; then
  echo "side_by_side: --rounds takes 2 to 65535 and --reps at least 1" >&2
  exit 2
fi

vorkmag=$build/app/vorkmag
counter=$build/bench/cpu/mix_count
for file in "$vorkmag" "$counter"; do
  if [ ! -x "$file" ]; then
    echo "side_by_side: $file is missing; build $build first" >&2
    exit 1
  fi
done
dosbox=$(command -v dosbox || true)
if [ "$use_dosbox" = 1 ] && [ -z "$dosbox" ]; then
  echo "side_by_side: no dosbox on PATH (apt-get install dosbox); its column is left out"
  use_dosbox=0
fi
if [ -z "$models" ]; then
  # "8086|80186|..." under --cpu in the help text names the models.
  models=$("$vorkmag" --help | sed -n 's/^ *\(8086|[^ ]*\).*/\1/p' | tr '|' ' ')
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/home"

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
$1 $2
exit
EOF
}

# Runs a command and prints "wall cpu" in seconds (bash's time: the command's own
# process and its children).
timed() {
  local TIMEFORMAT='%3R %3U %3S' out
  out=$({ time "$@" >>"$work/log" 2>&1 </dev/null; } 2>&1) || {
    echo "side_by_side: failed: $*" >&2
    tail -5 "$work/log" >&2
    exit 1
  }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$out"
}
# Every run is bounded: a hung emulator ends the script with a message.
run_vorkmag() { timed timeout 600 "$vorkmag" --cpu "$1" --speed max --dir "$work/c" --run "$2" "$3"; }
run_dosbox() {
  timed env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work/home" \
    timeout 600 "$dosbox" -conf "$work/$1.conf" -exit
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a != "inf") printf "%.2f", a / b; else print "-" }'; }

dosbox_version=
[ "$use_dosbox" = 1 ] && dosbox_version=$("$dosbox" --version 2>&1 | grep -m1 -o 'version [^,]*')
echo "host: $(nproc) cores; vorkmag $("$vorkmag" --version | awk '{ print $2 }') from $build;" \
  "DOSBox $dosbox_version"
for item in $programs; do
  program=${item%%:*}
  program_rounds=$rounds
  [ "$item" != "$program" ] && program_rounds=${item#*:}
  if ! [[ $program_rounds =~ ^[0-9]+$ ]] || [ "$program_rounds" -lt 2 ] ||
    [ "$program_rounds" -gt 65535 ]; then
    echo "side_by_side: $item: rounds take 2 to 65535" >&2
    exit 2
  fi
  file=$build/bench/cpu/$program.com
  if [ ! -f "$file" ]; then
    echo "side_by_side: $file is missing; build $build first" >&2
    exit 1
  fi
  com=$(tr '[:lower:]' '[:upper:]' <<<"$program").COM
  cp "$file" "$work/c/$com"
  # The 16-bit mix runs on every model, the 32-bit programs from the 80386 on; their
  # instructions are counted on the first model that runs them.
  program_models=
  for m in $models; do
    case $program:$m in
      mix:*) program_models+=" $m" ;;
      *:8086 | *:80186 | *:80286) ;;
      *) program_models+=" $m" ;;
    esac
  done
  if [ -z "$program_models" ]; then
    echo "side_by_side: $program: none of the models runs it" >&2
    continue
  fi
  count_model=8086
  [ "$program" != mix ] && count_model=80386

  # The guest instructions of R rounds: every round runs the same path, so two counts
  # give all of them.
  one=$("$counter" "$file" 1 "$count_model")
  two=$("$counter" "$file" 2 "$count_model")
  instructions() { echo $((one + ($1 - 1) * (two - one))); }
  total=$(instructions "$program_rounds")
  if [ "$use_dosbox" = 1 ]; then
    dosbox_conf "$com" 1 >"$work/one.conf"
    dosbox_conf "$com" "$program_rounds" >"$work/full.conf"
  fi

  names=()
  [ "$use_dosbox" = 1 ] && names+=(dosbox)
  for m in $program_models; do names+=("$m"); done
  rm -f "$work"/*.one "$work"/*.full
  : >"$work/log"
  echo
  echo "$program.com: $program_rounds rounds, $total guest instructions a run; repetitions: $reps, interleaved"
  for ((rep = 1; rep <= reps; ++rep)); do
    for name in "${names[@]}"; do
      if [ "$name" = dosbox ]; then
        run_dosbox one >>"$work/$name.one"
        run_dosbox full >>"$work/$name.full"
      else
        run_vorkmag "$name" "$com" 1 >>"$work/$name.one"
        run_vorkmag "$name" "$com" "$program_rounds" >>"$work/$name.full"
      fi
    done
  done
  # A program's runs of one length all print the same checksum, or one of them went
  # wrong: one round and all rounds give two.
  sums=$(grep -ao 'checksum [0-9A-F]*' "$work/log" | sort -u || true)
  if [ -n "$sums" ]; then
    if [ "$(wc -l <<<"$sums")" -gt 2 ]; then
      echo "side_by_side: $program: the runs disagree on the checksum:" $sums >&2
      exit 1
    fi
    echo "checksums (one round and all of them):" $sums
  fi

  # Median MIPS of column $2 (1 wall, 2 CPU) of name $1, start-up taken out.
  mips() {
    local start
    start=$(awk -v c="$2" '{ print $c }' "$work/$1.one" | median)
    awk -v c="$2" -v s="$start" -v n="$total" -v one="$one" \
      '{ t = $c - s; if (t > 0) print (n - one) / t / 1e6; else print "inf" }' "$work/$1.full" | median
  }
  printf '\n%-8s %12s %12s %10s %10s %12s\n' model "MIPS wall" "MIPS CPU" "x DOSBox" "x DOSBox" "start-up s"
  printf '%-8s %12s %12s %10s %10s %12s\n' "" median median wall CPU "wall, CPU"
  dosbox_wall=0
  dosbox_cpu=0
  if [ "$use_dosbox" = 1 ]; then
    dosbox_wall=$(mips dosbox 1)
    dosbox_cpu=$(mips dosbox 2)
  fi
  for name in "${names[@]}"; do
    wall=$(mips "$name" 1)
    cpu=$(mips "$name" 2)
    start="$(awk '{ print $1 }' "$work/$name.one" | median), $(awk '{ print $2 }' "$work/$name.one" | median)"
    label=$name
    [ "$name" = dosbox ] && label="DOSBox"
    printf '%-8s %12.1f %12.1f %10s %10s %12s\n' "$label" "$wall" "$cpu" \
      "$(ratio "$wall" "$dosbox_wall")" "$(ratio "$cpu" "$dosbox_cpu")" "$start"
  done
  [ "$use_dosbox" = 1 ] && echo "DOSBox: core=dynamic, cycles=max, SDL's dummy video driver"

  if [ "$callgrind" = 1 ]; then
    if ! command -v valgrind >/dev/null; then
      echo "side_by_side: --callgrind needs valgrind (apt-get install valgrind)" >&2
      exit 1
    fi
    # The 32-bit programs' rounds are far longer than the mix's: a tenth of them.
    cg_rounds=$callgrind_rounds
    [ "$program" != mix ] && cg_rounds=$((callgrind_rounds / 10 + 2))
    echo
    echo "callgrind, $cg_rounds rounds less one round, host instructions per guest instruction:"
    for m in $program_models; do
      for r in 1 "$cg_rounds"; do
        timeout 1200 valgrind --tool=callgrind --callgrind-out-file="$work/cg.$m.$r" \
          "$vorkmag" --cpu "$m" --speed max --dir "$work/c" --run "$com" "$r" >>"$work/log" 2>&1 </dev/null
      done
      ir_one=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/cg.$m.1")
      ir_many=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/cg.$m.$cg_rounds")
      guest=$(($(instructions "$cg_rounds") - one))
      awk -v m="$m" -v h="$((ir_many - ir_one))" -v g="$guest" \
        'BEGIN { printf "  %-8s %.1f (%d host over %d guest)\n", m, h / g, h, g }'
      echo "  where they go ($m, whole run):"
      callgrind_annotate --auto=no "$work/cg.$m.$cg_rounds" 2>/dev/null |
        awk '/^ *[0-9,]+ .*:/ && ++n <= 8 { print "   ", $0 }'
      rm -f "$work"/cg.*
    done
  fi
done
