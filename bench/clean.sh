#!/bin/sh
# Hit cleaning: reading the generated F2000 file with and without five cuts
# applied to every event (ps_exec_cleaning), and the quadratic cuts on one
# event of 1000 hits against a plain double loop.
#
#   sh bench/clean.sh          (after the default build in build/)
#
# Environment as bench/run.sh: VEXO_BENCH_BUILD, VEXO_BENCH_MB, CXX.
set -e

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXO_BENCH_BUILD:-$top/build}
size=${VEXO_BENCH_MB:-110}
work=$build/bench
cxx=${CXX:-g++}
mkdir -p "$work"

if [ ! -f "$build/libvexo.so" ]; then
  echo "bench: $build/libvexo.so not found; build first (make build)" >&2
  exit 1
fi
for prog in gen_f2000 clean_f2000; do
  $cxx -O2 -std=c++20 -Wall -Wextra -I"$top/include" "$top/bench/$prog.cpp" \
    -L"$build" -lvexo -Wl,-rpath,"$build" -o "$work/$prog"
done
data=$work/events-$size.f2k
if [ ! -f "$data" ]; then "$work/gen_f2000" "$data" "$size" >/dev/null; fi

# A time window, an amplitude window, the first hit of each channel,
# isolation and cross talk: a cleaning as it precedes a track fit.
set -- "R=500:4500" "a=0.5:35" "A=1" "i=200" "x=100:3:0.2"
echo "file: $data ($(wc -c <"$data") bytes); cuts: $*"

# CPU seconds as the program reports them (its own clock, after the run).
cpu() { "$work/clean_f2000" "$@" | awk '{ for (i = 1; i < NF; i++) if ($i == "cpu_s") print $(i + 1) }'; }

# Read and clean run in turn, five pairs: the median of the ratios holds
# while the machine's speed drifts.
reads="" cleans="" ratios=""
for i in 1 2 3 4 5; do
  r=$(cpu read "$data")
  c=$(cpu clean "$data" "$@")
  reads="$reads $r"
  cleans="$cleans $c"
  ratios="$ratios $(echo "$c $r" | awk '{ printf "%.3f", $1 / ($2 > 0 ? $2 : 1) }')"
done
med() { echo $* | tr ' ' '\n' | sort -n | sed -n 3p; }
"$work/clean_f2000" clean "$data" "$@"
echo "read only:  cpu median $(med $reads) s of$reads"
echo "read+clean: cpu median $(med $cleans) s of$cleans"
echo "read+clean / read, run in turn: median $(med $ratios) of$ratios"
echo
"$work/clean_f2000" quadratic 1000

# Instruction counts do not drift with the machine's load: the same two runs
# on a 10 MB file under callgrind, when valgrind is there.
if command -v valgrind >/dev/null 2>&1; then
  small=$work/events-10.f2k
  if [ ! -f "$small" ]; then "$work/gen_f2000" "$small" 10 >/dev/null; fi
  refs() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$work/clean_f2000" "$@" 2>&1 |
      awk '/refs:/ { gsub(/,/, "", $NF); print $NF }'
  }
  ir=$(refs read "$small")
  ic=$(refs clean "$small" "$@")
  echo
  echo "instructions, 10 MB file: read $ir, read+clean $ic:" \
    "$(echo "$ic $ir" | awk '{ printf "%.3f", $1 / $2 }') x"
fi
