#!/bin/sh
# The library-scale figures: start, list and table, search and filter
# steps, review, over the realistic libraries of 1,000, 10,000 and 50,000
# documents (bench/RealisticLibrary.h).
#
#   bench/library_scale.sh [-b BUILD] [OUTDIR] [SIZES...]
#
# BUILD defaults to ./build, OUTDIR to ./library-scale, SIZES to
# "1000 10000 50000"; MIN_TIME (seconds, default 2) is each case's
# --benchmark_min_time. Every case runs in a process of its own, so its
# memory counters are its own. Writes one console log per case into
# OUTDIR and prints the figures as they come. The libraries are built on first use (about
# 3 minutes for all three) and kept in BUILD/bench-libraries (or
# $VELBRO_BENCH_LIBRARIES). Offscreen, unless QT_QPA_PLATFORM is set: run
# under bench/real_window.sh for the real window, where the review and
# first Data view figures (RealWindowBench) are taken too.
set -eu
build=build
if [ "${1:-}" = "-b" ]; then build=$2; shift 2; fi
out=${1:-library-scale}
[ $# -gt 0 ] && shift
sizes=${*:-1000 10000 50000}
bench=$(cd "$build/bench" && pwd)
mkdir -p "$out"
cd "$out"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$bench/velbro_bench_library" $sizes >/dev/null
real=
[ "$QT_QPA_PLATFORM" = xcb ] && real=yes
for n in $sizes; do
  for run in "ShellStartBench ColdStartRealistic/$n/" \
             "SearchAndFilterBench /$n/" \
             "ListAndTableBench /documents:$n/realistic:1/" \
             "ReviewBench OpenToSource/documents:$n/" \
             ${real:+"RealWindowBench /$n/"}; do
    set -- $run
    for case in $("$bench/$1" --benchmark_list_tests --benchmark_filter="$2"); do
      log=$(echo "$case" | tr '/:' '__').txt
      "$bench/$1" --benchmark_filter="^$case\$" --benchmark_min_time="${MIN_TIME:-2}" 2>&1 |
        grep -v 'This plugin does not support' >"$log" || true
      grep -E '^[A-Za-z_]+/' "$log" || echo "$case: no figures (see $out/$log)"
    done
  done
done
