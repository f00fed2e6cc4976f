#!/usr/bin/env bash
# Remakes the DOSBox reference of TSCWAVE.COM (tests/programs/tscwave.asm): the screen it
# leaves in DOSBox on a Pentium (cputype pentium_slow, which has RDTSC).
#   tests/data/fpu/make_tscwave_golden.sh [SHARED_DIR]     (default: ../shared beside the checkout)
# Needs the Debian packages dosbox and nasm.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shared=${1:-$here/../../../../shared}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
nasm -f bin -o "$work/TSCWAVE.COM" "$here/../../programs/tscwave.asm"
"$shared"/tools/dosbox-screen/dosbox-screen "$work" "$here/tscwave-dosbox.bin" \
  'config -set "cpu cputype=pentium_slow"' TSCWAVE.COM
echo tscwave-dosbox.bin
