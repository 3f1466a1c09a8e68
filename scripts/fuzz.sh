#!/bin/sh
# Runs every libFuzzer target for a while on a scratch copy of its corpus;
# fails when any target reports a finding.
set -e
build=$1 corpus=$2 seconds=$3
status=0
for bin in "$build"/tests/fuzz/libfuzzer/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin" | sed 's/^fuzz_//')
  work=$(mktemp -d)
  cp -r "$corpus/$name/." "$work/" 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/$name-" "$work" >"$build/$name.log" 2>&1; then
    tail -n 40 "$build/$name.log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
