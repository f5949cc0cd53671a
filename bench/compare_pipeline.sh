#!/usr/bin/env bash
# Times the whole rules pipeline on a one-page text-layer PDF against
# `pdftotext -layout` on the same file.
#   bench/compare_pipeline.sh [file.pdf] [runs] [build dir] [file.eml]
# pdftotext runs once per process, so its time includes starting the process
# and parsing the file. The pipeline is timed two ways with velbro_extract:
# in one process over many documents (a warm pipeline: per-document
# median and mean of the tool's total), and as one process per document like
# pdftotext (which adds process start and the one-time compilation of the
# label and template patterns). Both use --in-process: the worker pool has
# its own benchmark (WorkerPoolBench). The one-process runs go in pairs,
# pdftotext then the pipeline on the PDF then the pipeline on an e-mail, so
# that a busy machine slows all three alike; medians are reported.
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-tests/fixtures/e2e/acme-invoice.pdf}
runs=${2:-200}
build=${3:-build}
mail=${4:-tests/fixtures/eml/alternative.eml}
tool=$build/bench/velbro_extract
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }

per_run_ms() {  # average milliseconds of one run of the given command
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.3f", ns / n / 1e6 }'
}

pdftotext -layout "$file" /dev/null  # warm the page cache
text_ms=$(per_run_ms pdftotext -layout "$file" /dev/null)

summary=$("$tool" --in-process --quiet --repeat "$runs" "$file" 2>&1 >/dev/null)
median_ms=$(awk '$1 == "total" { print $2 }' <<<"$summary")
mean_ms=$(awk -v n="$runs" '$1 == "total" { printf "%.3f", $3 / n }' <<<"$summary")

once_us() {  # microseconds of one run of the given command
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $((($(date +%s%N) - start) / 1000))
}
median_ms() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1000 }'; }
pairs=$(mktemp)
trap 'rm -f "$pairs"' EXIT
for ((i = 0; i < runs; i++)); do
  echo "$(once_us pdftotext -layout "$file" /dev/null) $(once_us "$tool" --in-process --quiet "$file")" \
    "$(once_us "$tool" --in-process --quiet "$mail")"
done >"$pairs"
pair_text_ms=$(cut -d' ' -f1 "$pairs" | median_ms)
process_ms=$(cut -d' ' -f2 "$pairs" | median_ms)
mail_ms=$(cut -d' ' -f3 "$pairs" | median_ms)
pair_ratio=$(awk '{ print $2 / $1 * 1000 }' "$pairs" | median_ms)

echo "file: $file, $runs runs each"
printf "pdftotext -layout, one process per run:      %8s ms\n" "$text_ms"
printf "pipeline in one process, median per document: %8s ms\n" "$median_ms"
printf "pipeline in one process, mean per document:   %8s ms\n" "$mean_ms"
awk -v p="$median_ms" -v t="$text_ms" 'BEGIN { printf "ratio pipeline (median, in process) / pdftotext: %.2f (goal: at most 2)\n", p / t }'
echo
echo "one process per document, in pairs (medians):"
printf "pdftotext -layout:                            %8s ms\n" "$pair_text_ms"
printf "pipeline on the PDF:                          %8s ms\n" "$process_ms"
printf "pipeline on %-33s %8s ms (goal: under 40)\n" "$(basename "$mail"):" "$mail_ms"
printf "ratio pipeline / pdftotext, median of pairs:  %8s (goal: at most 3)\n" "$pair_ratio"
echo
echo "velbro_extract summary of the in-process run:"
echo "$summary"
