#!/bin/sh
# End-to-end tests of the zavelt command line.
#
#   sh run_cli_tests.sh [--update] ZAVELT CASEDIR
#
# CASEDIR/cases.tsv holds one case per line, four fields separated by tabs:
#   expected exit status, expected stdout file, expected stderr file, command
# The files live in CASEDIR/expected ("-" expects empty output). Each command
# runs with sh in a fresh copy of tests/data/tools, with zavelt first on PATH
# and standard input from /dev/null; the fixture names are relative, so the
# history lines that zavelt writes are the same on every machine.
#
# Standard output is normalised before the comparison: a comment line that
# starts with "!" and a capital letter is one of the random sayings of -c/-C
# and becomes "!<saying>" (fixture comments therefore start with "! ").
#
# With --update the expected files are rewritten from what the commands
# produce; review every change before committing it.

update=0
if [ "$1" = "--update" ]; then
  update=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--update] ZAVELT CASEDIR" >&2
  exit 2
fi

case $1 in /*) zavelt=$1 ;; *) zavelt=$(pwd)/$1 ;; esac
casedir=$(cd "$2" && pwd) || exit 2
data=$casedir/../data/tools
expected=$casedir/expected

if [ ! -x "$zavelt" ]; then
  echo "$zavelt: not an executable" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zavelt-cli.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/bin"
ln -s "$zavelt" "$work/bin/zavelt"
PATH=$work/bin:$PATH
export PATH

tab=$(printf '\t')
n=0
failed=0

# compare NAME ACTUAL: 0 when ACTUAL matches the expected file NAME
compare() {
  if [ "$1" = "-" ]; then
    [ ! -s "$2" ] && return 0
    if [ $update -eq 0 ]; then
      echo "  expected no output, got:"
      sed 's/^/    /' "$2"
    else
      echo "  case expects no output (\"-\") but produced some; fix cases.tsv"
    fi
    return 1
  fi
  if [ $update -eq 1 ]; then
    if ! cmp -s "$2" "$expected/$1"; then
      cp "$2" "$expected/$1"
      echo "updated $1"
    fi
    return 0
  fi
  if [ ! -f "$expected/$1" ]; then
    echo "  missing expected file $1"
    return 1
  fi
  cmp -s "$2" "$expected/$1" && return 0
  diff -u "$expected/$1" "$2" | sed 's/^/  /'
  return 1
}

while IFS=$tab read -r status out err cmd; do
  case $status in '' | '#'*) continue ;; esac
  n=$((n + 1))
  dir=$work/case$n
  mkdir "$dir"
  cp -R "$data/." "$dir/"
  (cd "$dir" && sh -c "$cmd") <"/dev/null" >"$work/stdout.raw" 2>"$work/stderr"
  got=$?
  sed 's/^![A-Z].*$/!<saying>/' "$work/stdout.raw" >"$work/stdout"

  report=$work/report
  : >"$report"
  ok=1
  if [ "$got" != "$status" ]; then
    echo "  exit status $got, expected $status" >>"$report"
    ok=0
  fi
  compare "$out" "$work/stdout" >>"$report" 2>&1 || ok=0
  compare "$err" "$work/stderr" >>"$report" 2>&1 || ok=0
  if [ $ok -eq 0 ]; then
    failed=$((failed + 1))
    echo "FAIL $n: $cmd"
    cat "$report"
  elif [ $update -eq 1 ]; then
    cat "$report"
  fi
done <"$casedir/cases.tsv"

echo "$((n - failed)) of $n zavelt command-line cases passed"
[ $failed -eq 0 ]
