#!/bin/sh
# Stands in for a remote shell in tests, without a network: like ssh it
# takes options, then a host, and hands the remaining words, joined by
# blanks, to a shell, which here runs locally.
#   -l FILE  append the host name to FILE (shows that options arrive)
log=
while [ $# -gt 0 ]; do
  case $1 in
    -l) log=$2; shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "fake_rsh: no host" >&2; exit 255; }
host=$1
shift
[ -n "$log" ] && printf '%s\n' "$host" >> "$log"
exec sh -c "$*"
