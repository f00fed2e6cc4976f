#!/usr/bin/env bash
# cmake --install of a build into a scratch prefix: the programs run from there with the
# demo issue built in, the man pages are found and format without warnings, and the bash
# completions complete options and their values.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

timeout 60 cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vorkmag bin/vork-article share/man/man1/vorkmag.1 share/man/man1/vork-article.1 \
  share/bash-completion/completions/vorkmag share/bash-completion/completions/vork-article \
  share/zsh/site-functions/_vorkmag share/zsh/site-functions/_vork-article; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done

version=$(timeout 10 "$prefix/bin/vorkmag" --version)
[[ $version == "vorkmag "* ]] || fail "vorkmag --version said: $version"
version=$(timeout 10 "$prefix/bin/vork-article" --version)
[[ $version == "vork-article "* ]] || fail "vork-article --version said: $version"
# The man pages are written by hand: their title lines must name the version the programs
# print, which comes from the project's.
for program in vorkmag vork-article; do
  version=$(timeout 10 "$prefix/bin/$program" --version)
  head -1 "$prefix/share/man/man1/$program.1" | grep -qF "\"$version\"" ||
    fail "$program.1 does not name \"$version\" in its title line"
done
# The installed program carries the demo issue: its closing screen is there to TYPE.
timeout 30 "$prefix/bin/vorkmag" --demo --command 'TYPE quit.ans' </dev/null >"$prefix/quit.out"
[ "$(head -c 2 "$prefix/quit.out")" = $'\e[' ] || fail "vorkmag --demo --command 'TYPE quit.ans' printed no ANSI screen"

export MANPATH=$prefix/share/man
for page in vorkmag vork-article; do
  found=$(man -w "$page" 2>/dev/null || true)
  [ "$found" = "$prefix/share/man/man1/$page.1" ] || fail "man -w $page found '$found'"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$found" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
  fi
done

# Completion functions as bash calls them: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  echo "${COMPREPLY[*]}"
}
# shellcheck source=/dev/null
source "$prefix/share/bash-completion/completions/vorkmag"
# shellcheck source=/dev/null
source "$prefix/share/bash-completion/completions/vork-article"
check() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completing '$*' gave '$got', not '$want'"
}
check "--colour --color" _vorkmag vorkmag --col
check "8086 80186 286 386 486 pentium" _vorkmag vorkmag --cpu ""
check "auto truecolor 256 16" _vorkmag vorkmag --colour ""
check "" _vorkmag vorkmag --run A.COM --c
check "auto cp437 utf-8" _vork_article vork-article --encoding ""
check "--encoding" _vork_article vork-article --enc

if command -v zsh >/dev/null; then
  for file in _vorkmag _vork-article; do
    zsh -n "$prefix/share/zsh/site-functions/$file" || fail "zsh cannot read $file"
  done
fi
echo "cmake --install: programs, man pages and completions work"
