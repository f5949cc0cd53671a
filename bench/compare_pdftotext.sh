#!/usr/bin/env bash
# Times `pdftotext -layout` on the fixture that bench/PdfTextBench reads, for
# comparison with BM_ExtractTextLayer's time per page. A run of pdftotext
# includes starting the process and parsing the file, so the script also
# times the first page alone and reports the cost of each further page.
#   bench/compare_pdftotext.sh [file.pdf] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-tests/fixtures/pdf/invoice_10_pages.pdf}
runs=${2:-50}
pages=$(pdfinfo "$file" | awk '/^Pages:/ {print $2}')

time_ms() {  # average milliseconds of one run of the given command
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))  # microseconds
}

all=$(time_ms pdftotext -layout "$file" /dev/null)
first=$(time_ms pdftotext -layout -f 1 -l 1 "$file" /dev/null)
awk -v all="$all" -v first="$first" -v pages="$pages" 'BEGIN {
  printf "pdftotext -layout, %d pages: %.2f ms per run, %.2f ms per page\n", pages, all / 1000, all / 1000 / pages
  if (pages > 1) printf "  first page alone: %.2f ms; each further page: %.2f ms\n", first / 1000, (all - first) / 1000 / (pages - 1)
}'
