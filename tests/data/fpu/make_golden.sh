#!/usr/bin/env bash
# Remakes the DOSBox reference of FPUWAVE.COM (tests/programs/fpuwave.asm): the screen it
# leaves in DOSBox.
#   tests/data/fpu/make_golden.sh [SHARED_DIR]     (default: ../shared beside the checkout)
# Needs the Debian packages dosbox and nasm.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shared=${1:-$here/../../../../shared}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
nasm -f bin -o "$work/FPUWAVE.COM" "$here/../../programs/fpuwave.asm"
"$shared"/tools/dosbox-screen/dosbox-screen "$work" "$here/fpuwave-dosbox.bin" FPUWAVE.COM
echo fpuwave-dosbox.bin
