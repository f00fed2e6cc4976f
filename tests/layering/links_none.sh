#!/usr/bin/env bash
# links_none.sh PROGRAM PREFIX...: fails, naming them, when PROGRAM defines symbols that
# start with any of the (demangled) prefixes.
set -euo pipefail
program=$1
shift
command -v nm >/dev/null || { echo "nm is missing (binutils)" >&2; exit 1; }
symbols=$(nm -C --defined-only "$program")
status=0
for prefix in "$@"; do
  found=$(grep -F -- " $prefix" <<<"$symbols" | head -5 || true)
  if [ -n "$found" ]; then
    echo "$program defines $prefix symbols, such as:" >&2
    echo "$found" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "$program defines none of: $*"
exit $status
