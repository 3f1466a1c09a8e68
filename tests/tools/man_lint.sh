#!/bin/sh
# The man pages render without a single warning.
#   sh man_lint.sh GROFF PAGE...
groff=$1
shift
status=0
for page in "$@"; do
  if [ ! -s "$page" ]; then
    echo "$page: missing or empty"
    status=1
    continue
  fi
  warnings=$("$groff" -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
  # every option of the program is in its page
  case $page in
    *zavelt.1) opts="-n -N -s -S -d -D -g -m -o -q -r -I -p -f -c -C -v -z -h -a -A --quiet --clean" ;;
    *vexo-info.1) opts="--json --events --format --quiet --help --version" ;;
    *) opts="" ;;
  esac
  text=$("$groff" -man -Tascii -P-cbou "$page" 2>/dev/null)
  for o in $opts; do
    printf '%s\n' "$text" | grep -q -e "$o\\b" || { echo "$page: option $o not described"; status=1; }
  done
done
exit $status
