#!/bin/sh
# The library-scale figures: start, list and table, search and filter
# steps, review, over the realistic libraries of 1,000, 10,000 and 50,000
# documents (bench/RealisticLibrary.h). Each size of each benchmark runs in
# a process of its own, so its memory counters are its own.
#
#   bench/library_scale.sh [-b BUILD] [OUTDIR] [SIZES...]
#
# BUILD defaults to ./build, OUTDIR to ./library-scale, SIZES to
# "1000 10000 50000". Writes one console log per run into OUTDIR and
# prints them as they finish. The libraries are built on first use (about
# 3 minutes for all three) and kept in BUILD/bench-libraries.
set -eu
build=build
if [ "${1:-}" = "-b" ]; then build=$2; shift 2; fi
out=${1:-library-scale}
[ $# -gt 0 ] && shift
sizes=${*:-1000 10000 50000}
bench=$(cd "$build/bench" && pwd)
mkdir -p "$out"
cd "$out"
export QT_QPA_PLATFORM=offscreen
"$bench/velbro_bench_library" $sizes >/dev/null
for n in $sizes; do
  for run in "ShellStartBench ColdStartRealistic/$n/" \
             "SearchAndFilterBench /$n/" \
             "ListAndTableBench /documents:$n/realistic:1/" \
             "ReviewBench OpenToSource/documents:$n/"; do
    set -- $run
    log="$1-$n.txt"
    "$bench/$1" --benchmark_filter="$2" 2>&1 | grep -v 'does not support raise' >"$log" || true
    grep -E '^[A-Za-z_]+/' "$log" || echo "$1 $n: no figures (see $out/$log)"
  done
done
