#!/bin/sh
# Only the public names may leave the shared library: everything exported
# must carry one of the public prefixes.
set -e
lib=$1
bad=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' \
  | grep -v -E '^(vexo_|VEXO_|ps_|fvexo_|program_name$|farray_$|fmevt_$|fmhit_$|fgentrack_$|frectrack_$|fvexowf_$|fvexodigi_$|fvexospecial_$|fvexofresult_$|fvexohdef_$|_init$|_fini$|_edata$|_end$|__bss_start$)' || true)
if [ -n "$bad" ]; then
  echo "non-public symbols exported:"; echo "$bad"; exit 1
fi
nm -D --defined-only "$lib" | grep -q ' T vexo_library_version'
