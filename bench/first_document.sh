#!/usr/bin/env bash
# Times the first document of a process: one velbro_extract --in-process per
# run, against `pdftotext -layout` on the same file for a PDF, and against
# a second build of the tool (say, one made before a change) when given.
# The runs go in rounds, each command once per round in turn, so that a busy
# machine slows them alike; medians over the rounds are reported, with the
# load the machine had.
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

once_us() {  # microseconds of one run of the given command
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  echo $((($(date +%s%N) - start) / 1000))
}
median_ms() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2000 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds"
printf "%-28s %10s %10s %10s %8s %8s\n" file pdftotext before after "before/" "after/"
for file in "$@"; do
  rounds=$(mktemp)
  pdf=false
  [[ $file == *.pdf ]] && pdf=true
  $pdf && pdftotext -layout "$file" /dev/null  # the page cache
  for ((i = 0; i < runs; i++)); do
    text=0 old=0
    $pdf && text=$(once_us pdftotext -layout "$file" /dev/null)
    [[ -n $before ]] && old=$(once_us "$before" --in-process --quiet "$file")
    new=$(once_us "$tool" --in-process --quiet "$file")
    echo "$text $old $new"
  done >"$rounds"
  text=$(cut -d' ' -f1 "$rounds" | median_ms)
  old=$(cut -d' ' -f2 "$rounds" | median_ms)
  new=$(cut -d' ' -f3 "$rounds" | median_ms)
  awk -v f="$(basename "$file")" -v t="$text" -v o="$old" -v n="$new" 'BEGIN {
    printf "%-28s %10s %10s %10s %8s %8s\n", f, t > 0 ? t : "-", o > 0 ? o : "-", n,
      (t > 0 && o > 0) ? sprintf("%.2f", o / t) : "-", t > 0 ? sprintf("%.2f", n / t) : "-" }'
  rm -f "$rounds"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(milliseconds, medians; before/ and after/ are the medians over pdftotext's)"
