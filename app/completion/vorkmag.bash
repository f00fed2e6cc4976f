# bash completion for vorkmag
_vorkmag() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  # Everything after --run PROGRAM is the DOS program's own.
  local i
  for ((i = 1; i < COMP_CWORD - 1; i++)); do
    [[ ${COMP_WORDS[i]} == --run ]] && return 0
  done
  case $prev in
    --dir) COMPREPLY=($(compgen -d -- "$cur")); return 0 ;;
    --script | --trace | --audio-file) COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
    --run) COMPREPLY=($(compgen -f -X '!*.@(COM|com|EXE|exe|CHR|chr)' -- "$cur")); return 0 ;;
    --command) return 0 ;;
    --cpu) COMPREPLY=($(compgen -W '8086 80186 286 386 486 pentium' -- "$cur")); return 0 ;;
    --memory) COMPREPLY=($(compgen -W '1 4 8 16 32 64' -- "$cur")); return 0 ;;
    --ems) COMPREPLY=($(compgen -W 'on off' -- "$cur")); return 0 ;;
    --fpu) COMPREPLY=($(compgen -W 'none 387' -- "$cur")); return 0 ;;
    --colour | --color) COMPREPLY=($(compgen -W 'auto truecolor 256 16' -- "$cur")); return 0 ;;
    --graphics) COMPREPLY=($(compgen -W 'auto kitty sixel blocks' -- "$cur")); return 0 ;;
    --audio) COMPREPLY=($(compgen -W 'auto none' -- "$cur")); return 0 ;;
  esac
  COMPREPLY=($(compgen -W '--demo --dir --run --command --script --trace --mono --no-mouse
    --cpu --fpu --memory --ems --dos-high --colour --color --graphics --bright-backgrounds
    --quiet --audio --audio-file --help --version' -- "$cur"))
}
complete -o filenames -F _vorkmag vorkmag
