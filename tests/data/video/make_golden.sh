#!/usr/bin/env bash
# Remakes the DOSBox reference of the video modes: the screen MODES.COM (tests/programs/
# modes.asm) leaves in DOSBox, whose bytes are its records of every mode set.
#   tests/data/video/make_golden.sh [SHARED_DIR]     (default: ../shared beside the checkout)
# Needs the Debian packages dosbox and nasm. The PNG goldens are the virtual PC's own
# pictures: remake them with VORK_UPDATE_GOLDENS=1 ctest -R FramePng after checking them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shared=${1:-$here/../../../../shared}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
nasm -f bin -o "$work/MODES.COM" "$here/../../programs/modes.asm"
"$shared"/tools/dosbox-screen/dosbox-screen "$work" "$here/modes-dosbox.bin" MODES.COM
echo modes-dosbox.bin
