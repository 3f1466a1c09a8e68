#!/bin/bash
# Bash completion of zavelt and vexo-info: words typed so far, and what the
# completion offers for the last one.
#   bash completion_test.sh COMPLETION_FILE
source "$1" || exit 1
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch run.f2k run2.f2k.gz notes.txt
mkdir sub

failed=0
# expect "WORDS..." "EXPECTED COMPLETIONS" (sorted, blank-separated)
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  case ${COMP_WORDS[0]} in
    zavelt) _zavelt ;;
    vexo-info) _vexo_info ;;
  esac
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ *$//')
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1' gave '$got', expected '$2'"
    failed=1
  fi
}

expect "zavelt -q " "channel depth id mt time"
expect "zavelt -q ch" "channel"
expect "zavelt -A" "-Ah -Am -Ao -Aq"
expect "zavelt -a" "-ah -am -ao -aq"
expect "zavelt -Ah" ""
expect "zavelt --q" "--quiet"
expect "zavelt -o ru" "run.f2k run2.f2k.gz"
expect "zavelt -n " ""
expect "zavelt -v r" "run.f2k run2.f2k.gz"
expect "zavelt s" "sub"
expect "vexo-info -a " "h m o q"
expect "vexo-info --format=m" "--format=m"
expect "vexo-info --j" "--json"
expect "vexo-info --q" "--quiet"
expect "vexo-info -n " ""
expect "vexo-info --json n" "notes.txt"
exit $failed
