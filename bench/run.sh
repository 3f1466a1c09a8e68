#!/bin/sh
# F2000 throughput beside wc -w, cat and gzip -dc on the same bytes, and the
# cost per call of the Pandel functions beside a plain gamma log-density.
#
#   sh bench/run.sh            (after the default build in build/)
#   sh bench/run.sh pandel     (only the Pandel functions)
#   sh bench/run.sh pairs      (only the paired ratios of zavelt to wc -w)
#
# Environment: VEXO_BENCH_BUILD (build directory holding libvexo.so,
# default build), VEXO_BENCH_MB (file size, default 110), CXX,
# VEXO_BENCH_MEMORY_MB (also the peak memory of reading a file that large).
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

for prog in gen_f2000 read_f2000 pandel_bench; do
  $cxx -O2 -std=c++20 -Wall -Wextra -I"$top/include" "$top/bench/$prog.cpp" \
    -L"$build" -lvexo -Wl,-rpath,"$build" -o "$work/$prog"
done

# Cost per call of the Pandel functions beside a plain gamma log-density.
# `sh bench/run.sh pandel` runs only this part.
pandel() {
  echo "Pandel functions: ns per call, medians of 15 runs"
  "$work/pandel_bench" 15
}
if [ "${1:-}" = pandel ]; then
  pandel
  exit 0
fi

data=$work/run-$size.f2k
small=$work/run-10.f2k
if [ ! -f "$data" ]; then "$work/gen_f2000" "$data" "$size" >/dev/null; fi
if [ ! -f "$small" ]; then "$work/gen_f2000" "$small" 10 >/dev/null; fi
# morvel numbers channels with two digits: its conversion reads a detector
# of 90 channels, file of the same size.
mdata=$work/run-$size-90ch.f2k
if [ ! -f "$mdata" ]; then "$work/gen_f2000" "$mdata" "$size" 20041 90 >/dev/null; fi
if [ ! -f "$data.gz" ]; then gzip -c "$data" >"$data.gz"; fi
bytes=$(wc -c <"$data")
copy=$work/copy.f2k

now() { date +%s%N; }
timing=$work/timing.txt

# Wall and CPU (user + system) time in milliseconds of one run, all output
# discarded. CPU time keeps the comparison fair on a machine shared with
# other work; wall time is what a user waits.
once() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%e %U %S" -o "$timing" "$@" >/dev/null 2>&1 ||
      { echo "bench: failed: $*" >&2; exit 1; }
    awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' "$timing"
  else
    s=$(now)
    "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
    e=$(now)
    echo "$(((e - s) / 1000000)) $(((e - s) / 1000000))"
  fi
}

# Medians of three runs: "wall cpu".
median3() {
  r1=$(once "$@"); r2=$(once "$@"); r3=$(once "$@")
  w=$(printf '%s\n%s\n%s\n' "$r1" "$r2" "$r3" | awk '{ print $1 }' | sort -n | sed -n 2p)
  c=$(printf '%s\n%s\n%s\n' "$r1" "$r2" "$r3" | awk '{ print $2 }' | sort -n | sed -n 2p)
  echo "$w $c"
}


echo "file: $data ($bytes bytes, $(grep -c '^EM ' "$data") events)"

# Paired ratios: a command and its baseline run in turn, five pairs, and the
# median of the five wall-time ratios, which holds when the speed of a
# shared machine drifts between runs; beside it the median of the CPU-time
# (user + system) ratios, which other work on the machine moves less. The commands are shell texts run with
# the data file as $1; wc -w runs as it does by default here and in the C
# locale (which counts slower on some systems).
ZAVELT=$build/zavelt
export ZAVELT
pair5() {
  list="" clist=""
  for i in 1 2 3 4 5; do
    a=$(once sh -c "$2" sh "$data")
    b=$(once sh -c "$3" sh "$data")
    list="$list $(echo "$a $b" | awk '{ printf "%.2f", $1 / ($3 > 0 ? $3 : 1) }')"
    clist="$clist $(echo "$a $b" | awk '{ printf "%.2f", $2 / ($4 > 0 ? $4 : 1) }')"
  done
  med=$(echo $list | tr ' ' '\n' | sort -n | sed -n 3p)
  cmed=$(echo $clist | tr ' ' '\n' | sort -n | sed -n 3p)
  printf '%-44s median %s of%s | cpu median %s of%s\n' "$1" "$med" "$list" "$cmed" "$clist"
}
pairs() {
  wc_def='wc -w <"$1"'
  wc_c='LC_ALL=C wc -w <"$1"'
  out=$work/pair-out
  echo "paired wall-time and cpu-time ratios, 5 pairs (locale: ${LC_ALL:-${LANG:-unset}})"
  pair5 "wc -w (default) / wc -w (LC_ALL=C)" "$wc_def" "$wc_c"
  pair5 "zavelt -z / wc -w (default)" '"$ZAVELT" -z "$1"' "$wc_def"
  pair5 "zavelt -z / wc -w (LC_ALL=C)" '"$ZAVELT" -z "$1"' "$wc_c"
  pair5 "zavelt -o /dev/null / wc -w (default)" '"$ZAVELT" -o /dev/null "$1"' "$wc_def"
  pair5 "zavelt -Ah -o /dev/null / wc -w (default)" '"$ZAVELT" -Ah -o /dev/null "$1"' "$wc_def"
  pair5 "zavelt -z in.gz / zavelt -z in" '"$ZAVELT" -z "$1.gz"' '"$ZAVELT" -z "$1"'
  pair5 "zavelt -o out.gz / zavelt -o out" "\"\$ZAVELT\" -o $out.gz \"\$1\"" "\"\$ZAVELT\" -o $out \"\$1\""
  pair5 "zavelt -o out.zst / zavelt -o out" "\"\$ZAVELT\" -o $out.zst \"\$1\"" "\"\$ZAVELT\" -o $out \"\$1\""
  echo "sizes: gzip -6 $(wc -c <"$data.gz"), zavelt to .gz $(wc -c <"$out.gz"), to .zst $(wc -c <"$out.zst")"
  rm -f "$out" "$out.gz" "$out.zst"
}
if [ "${1:-}" = pairs ]; then
  pairs
  exit 0
fi

t_wc=$(median3 sh -c 'LC_ALL=C wc -w <"$0"' "$data")
t_cat=$(median3 cat "$data")
t_gz=$(median3 gzip -dc "$data.gz")
t_read=$(median3 "$work/read_f2000" read "$data")
t_copy=$(median3 "$work/read_f2000" copy "$data" "$copy")

if cmp -s "$data" "$copy"; then same="identical"; else same="DIFFERENT"; fi
rm -f "$copy"
t_readgz=$(median3 "$work/read_f2000" read "$data.gz")

# The same comparison run in turn (read, gzip, read, gzip, ...) five times:
# the median of the five ratios holds when the machine's speed drifts
# between the runs, as it does on a shared machine.
pair_list=""
for i in 1 2 3 4 5; do
  a=$(once "$work/read_f2000" read "$data.gz")
  b=$(once gzip -dc "$data.gz")
  pair_list="$pair_list $(echo "$a $b" | awk '{ printf "%.3f", $1 / ($3 > 0 ? $3 : 1) }')"
done
pair_gz=$(echo $pair_list | tr ' ' '\n' | sort -n | sed -n 3p)

# The copy tool on the same bytes, and the conversions to the other formats.
zavelt=$build/zavelt
if [ -x "$zavelt" ]; then
  t_zcopy=$(median3 "$zavelt" -o "$copy" "$data")
  # zavelt adds its own history line; everything else must be the input.
  if [ "$(grep -v '^HI ' "$data" | cksum)" = "$(grep -v '^HI ' "$copy" | cksum)" ]; then
    zsame="identical to the input apart from the history lines"
  else
    zsame="DIFFERENT from the input"
  fi
  rm -f "$copy"
  t_zread=$(median3 "$zavelt" -z "$data")
  t_zreadgz=$(median3 "$zavelt" -z "$data.gz")
  t_zhalvek=$(median3 "$zavelt" -Ah -o "$work/conv.hlv" "$data")
  t_zmorvel=$(median3 "$zavelt" -Am -o "$work/conv.mor" "$mdata")
  t_mcat=$(median3 cat "$mdata")
  rm -f "$work/conv.hlv" "$work/conv.mor"
fi

# "name wall cpu" against a baseline "wall cpu": MB/s and both ratios.
against() {
  echo "$2 $3" | awk -v name="$1" -v b="$bytes" '{
    w = $1 > 0 ? $1 : 1; c = $2 > 0 ? $2 : 1
    printf "%-28s %8.1f MB/s %7.2f s %6.2f x | cpu %7.2f s %6.2f x\n",
      name, b / w / 1000, w / 1000, w / ($3 > 0 ? $3 : 1), c / 1000, c / ($4 > 0 ? $4 : 1) }'
}
report() { against "$1" "$2" "$t_wc"; }

echo "median of 3 runs; ratios are to wc -w"
report "wc -w (LC_ALL=C)" "$t_wc"
report "cat" "$t_cat"
report "gzip -dc" "$t_gz"
report "vexo read (vexo_revt)" "$t_read"
report "vexo read + write" "$t_copy"
echo "read + write output: $same to the input"
echo
echo "ratios are to gzip -dc"
against "gzip -dc" "$t_gz" "$t_gz"
against "vexo read of .gz" "$t_readgz" "$t_gz"
echo "vexo read of .gz / gzip -dc, wall, run in turn: median $pair_gz of$pair_list"
if [ -x "$zavelt" ]; then
  echo
  echo "ratios are to cat"
  against "cat" "$t_cat" "$t_cat"
  against "zavelt -o out.f2k in.f2k" "$t_zcopy" "$t_cat"
  against "zavelt -z in.f2k" "$t_zread" "$t_cat"
  against "zavelt -Ah (to halvek)" "$t_zhalvek" "$t_cat"
  against "zavelt -Am (to morvel)" "$t_zmorvel" "$t_mcat"
  echo "zavelt -o output: $zsame"
  echo
  echo "ratios are to the library loop it wraps"
  against "zavelt -o out.f2k in.f2k" "$t_zcopy" "$t_copy"
  against "zavelt -z in.f2k" "$t_zread" "$t_read"
  against "zavelt -z in.f2k.gz" "$t_zreadgz" "$t_readgz"
  against "zavelt -z in.f2k.gz / gzip" "$t_zreadgz" "$t_gz"
fi

rss() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }'
  else
    "$@" | awk '{ for (i = 1; i < NF; i++) if ($i == "maxrss_kb") print $(i + 1) }'
  fi
}
echo "peak resident memory of the read: $(rss "$work/read_f2000" read "$data") kB ($size MB file)," \
  "$(rss "$work/read_f2000" read "$small") kB (10 MB file)"
# A file as large as asked (VEXO_BENCH_MEMORY_MB, e.g. 1000), generated for
# this check and removed after it: memory must not grow with the input.
if [ -n "${VEXO_BENCH_MEMORY_MB:-}" ]; then
  big=$work/events-$VEXO_BENCH_MEMORY_MB.f2k
  "$work/gen_f2000" "$big" "$VEXO_BENCH_MEMORY_MB" >/dev/null
  echo "peak resident memory of the read: $(rss "$work/read_f2000" read "$big") kB" \
    "($(wc -c <"$big") bytes)"
  rm -f "$big"
fi
if [ -x "$zavelt" ]; then
  echo "peak resident memory of zavelt -o: $(rss "$zavelt" -o "$copy" "$data") kB ($size MB file)," \
    "$(rss "$zavelt" -o "$copy" "$small") kB (10 MB file)"
  rm -f "$copy"
fi

echo
pairs

echo
pandel

# The Python package beside the C read of the same file, when it is built,
# with the interpreter the build chose.
if [ -f "$build/python/vexo/__init__.py" ]; then
  py=$(sed -n 's/^VEXO_PYTHON_INTERPRETER:[A-Z]*=//p' "$build/CMakeCache.txt")
  echo
  PYTHONPATH="$build/python" "${py:-python3}" "$top/bench/python_read.py" "$data" "$work/read_f2000"
fi
