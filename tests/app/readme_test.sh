#!/usr/bin/env bash
# Follows the README's "Make your own issue" section as written, in a scratch home folder:
# its commands run with the build under test in place of the build/release that ./run.sh
# makes, and the issue is read headless under a scenario instead of in a terminal.
# Usage: readme_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The section's code blocks: the lines indented by four blanks, and blank lines inside a
# block, from its heading to the next heading of its level.
awk '
  /^## Make your own issue/ { on = 1; next }
  /^## / { on = 0 }
  !on { next }
  /^    / { print substr($0, 5); block = 1; next }
  /^$/ { if (block) print ""; next }
  { block = 0 }
' "$source_dir/README.md" >"$work/section.sh"

# The three places where the test stands in for the reader; each must be there once.
substitute() {
  local pattern=$1 replacement=$2
  [ "$(grep -c -- "$pattern" "$work/section.sh")" -eq 1 ] ||
    fail "the README's section has no single line matching '$pattern'"
  sed -i "s|$pattern|$replacement|" "$work/section.sh"
}
substitute '^\./run\.sh .*$' ': the build under test stands in for ./run.sh'
substitute '^B=\$PWD/build/release$' "B=$build"
substitute '^\(\$B/app/vorkmag --dir .*\)$' "\\1 --script $work/read.scn </dev/null"

cat >"$work/read.scn" <<'END'
key Space
dump logo.txt
key Down Enter
dump news.txt
END

mkdir "$work/home"
(cd "$work" && HOME="$work/home" timeout 120 bash -euo pipefail section.sh >"$work/out" 2>"$work/err") ||
  fail "the section's commands failed: $(cat "$work/err")"

# The one character CP437 lacks is warned about with its line and column; nothing else.
warnings=$(grep -c 'warning:' "$work/err" || true)
[ "$warnings" -eq 1 ] || fail "expected one warning, got: $(cat "$work/err")"
grep -q "my-pages/NEWS.TXT:6:8: warning: U+2014" "$work/err" ||
  fail "the warning names no line and column of the dash: $(cat "$work/err")"

screen() { head -n 25 "$work/$1"; }
attributes() { sed -n "$((25 + $2))p" "$work/$1"; }
screen logo.txt | grep -q "My Magazine, issue 1" || fail "the logo is not shown: $(screen logo.txt)"
# The logo's coloured clear fills the screen below its text in blue.
[ "$(attributes logo.txt 15)" = "$(printf '17%.0s' {1..80})" ] ||
  fail "row 15 under the logo is not white on blue: $(attributes logo.txt 15)"
for text in "My Magazine" "═══════" "Our first page" "──────────────" \
  "Café ? written in nano, saved as UTF-8 with Unix line ends."; do
  screen news.txt | grep -qF -- "$text" || fail "the page lacks '$text': $(screen news.txt)"
done
echo "the README's Make your own issue section works as written"
