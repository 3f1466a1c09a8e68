# bash completion for zavelt and vexo-info                  -*- shell-script -*-

_vexo_format_letters() {
  COMPREPLY=($(compgen -W "o m h q" -- "$1"))
}

_zavelt() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  # -a and -A take their format letter as the next option: -ah, -Am, -a -h.
  case $cur in
    -a? | -A?) return 0 ;;
    -a | -A)
      local f
      for f in o m h q; do COMPREPLY+=("$cur$f"); done
      return 0
      ;;
  esac
  case $prev in
    -o | -g)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
      ;;
    -q)
      COMPREPLY=($(compgen -W "time channel depth id mt" -- "$cur"))
      return 0
      ;;
    -n | -N | -s | -S | -d | -D | -m | -p | -I | -c)
      return 0
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-n -N -s -S -d -D -g -m -o -q -r -I -p -f -c -C -v -z -h
      -a -A --help --version --quiet --clean=" -- "$cur"))
    return 0
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
}

_vexo_info() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -a | --format)
      _vexo_format_letters "$cur"
      return 0
      ;;
    -n | --events)
      return 0
      ;;
  esac
  case $cur in
    --format=*)
      COMPREPLY=($(compgen -P --format= -W "o m h q" -- "${cur#--format=}"))
      return 0
      ;;
    -*)
      COMPREPLY=($(compgen -W "-a --format= -j --json -n --events= --quiet -h --help
        -V --version" -- "$cur"))
      return 0
      ;;
  esac
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _zavelt zavelt
complete -F _vexo_info vexo-info
