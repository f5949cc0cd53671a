#!/usr/bin/env bash
# Times the first document of a process: one velbro_extract --in-process per
# run, against `pdftotext -layout` on the same file for a PDF, and against
# a second build of the tool (say, one made before a change) when given.
# The runs go in rounds, each command once per round in turn, so that a busy
# machine slows them alike; medians over the rounds are reported, of the wall
# time and of the CPU time, with the load the machine had.
#   bench/first_document.sh [--runs N] [--tool PATH] [--before PATH] FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
runs=10
tool=build/bench/velbro_extract
before=
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || set -- tests/fixtures/e2e/english-invoice.pdf tests/fixtures/e2e/german-invoice.pdf \
  tests/fixtures/e2e/turkish-invoice.pdf tests/fixtures/e2e/email-pdf.eml tests/fixtures/e2e/ubl-invoice.xml \
  tests/fixtures/e2e/cii-invoice.xml
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }

# Wall and CPU (user and system) microseconds of one run of the given
# command: the CPU time tells less of a busy machine's waits.
once() {
  python3 - "$@" <<'PY'
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    finally:
        os._exit(127)
_, _, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
print(int(wall * 1e6), int((usage.ru_utime + usage.ru_stime) * 1e6))
PY
}
median_ms() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2000 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds"
printf "%-32s %10s %10s %10s %8s %8s\n" file pdftotext before after "before/" "after/"
for file in "$@"; do
  rounds=$(mktemp)
  pdf=false
  [[ $file == *.pdf ]] && pdf=true
  $pdf && pdftotext -layout "$file" /dev/null  # the page cache
  # Each round runs pdftotext, the build before and this build, in turn;
  # every other round the other way round.
  for ((i = 0; i < runs; i++)); do
    text="0 0" old="0 0"
    if ((i % 2 == 0)); then
      $pdf && text=$(once pdftotext -layout "$file" /dev/null)
      [[ -n $before ]] && old=$(once "$before" --in-process --quiet "$file")
      new=$(once "$tool" --in-process --quiet "$file")
    else
      new=$(once "$tool" --in-process --quiet "$file")
      [[ -n $before ]] && old=$(once "$before" --in-process --quiet "$file")
      $pdf && text=$(once pdftotext -layout "$file" /dev/null)
    fi
    echo "$text $old $new"
  done >"$rounds"
  for column in 1 2; do  # wall, then CPU
    text=$(cut -d' ' -f$column "$rounds" | median_ms)
    old=$(cut -d' ' -f$((column + 2)) "$rounds" | median_ms)
    new=$(cut -d' ' -f$((column + 4)) "$rounds" | median_ms)
    kind=wall
    ((column == 2)) && kind=cpu
    awk -v f="$(basename "$file") $kind" -v t="$text" -v o="$old" -v n="$new" 'BEGIN {
      ts = "-"; os = "-"; ors = "-"; nrs = "-"
      if (t > 0) { ts = t; nrs = sprintf("%.2f", n / t) }
      if (o > 0) os = o
      if (t > 0 && o > 0) ors = sprintf("%.2f", o / t)
      printf "%-32s %10s %10s %10s %8s %8s\n", f, ts, os, n, ors, nrs }'
  done
  rm -f "$rounds"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(milliseconds, medians; before/ and after/ are the medians over pdftotext's)"
