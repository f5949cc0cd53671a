#!/usr/bin/env bash
# Times the whole rules pipeline on a one-page text-layer PDF against
# `pdftotext -layout` on the same file.
#   bench/compare_pipeline.sh [file.pdf] [runs] [build dir]
# pdftotext runs once per process, so its time includes starting the process
# and parsing the file. The pipeline is timed two ways with velbro_extract:
# in one process over many documents (a warm pipeline: per-document
# median and mean of the tool's total), and as one process per document like
# pdftotext (which adds process start and the one-time compilation of the
# label and template patterns). Both use --in-process: the worker pool has
# its own benchmark (WorkerPoolBench).
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-tests/fixtures/e2e/acme-invoice.pdf}
runs=${2:-200}
build=${3:-build}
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
process_ms=$(per_run_ms "$tool" --in-process --quiet "$file")

echo "file: $file, $runs runs each"
printf "pdftotext -layout, one process per run:      %8s ms\n" "$text_ms"
printf "pipeline in one process, median per document: %8s ms\n" "$median_ms"
printf "pipeline in one process, mean per document:   %8s ms\n" "$mean_ms"
printf "pipeline, one process per document:           %8s ms\n" "$process_ms"
awk -v p="$median_ms" -v t="$text_ms" 'BEGIN { printf "ratio pipeline (median, in process) / pdftotext: %.2f (goal: at most 2)\n", p / t }'
echo
echo "velbro_extract summary of the in-process run:"
echo "$summary"
