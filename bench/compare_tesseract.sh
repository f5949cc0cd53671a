#!/usr/bin/env bash
# Sets our recognition time per page against the tesseract command on the
# very same rendered images, with the same models and switches.
#
#   bench/compare_tesseract.sh [build-dir] [runs]
#
# OcrBench's BM_RecognizeImage renders each scan fixture, writes the bitmap
# as a PGM and times recognition with a started engine. Each PGM is then
# read `runs` times (default 5) by the tesseract command, once as it comes
# (OpenMP on) and once with OMP_THREAD_LIMIT=1 (as our engine runs). The
# command also starts up and loads its models every time; a blank 1x1 page
# measures that, and the last column subtracts it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
languages=tur+deu+eng

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

VELBRO_OCR_DUMP_DIR="$work" "$build/bench/OcrBench" --benchmark_filter='BM_RecognizeImage' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/ours.json"
printf 'P5\n1 1\n255\n\377' >"$work/blank.pgm"

python3 - "$work" "$runs" "$languages" <<'EOF'
import json, os, statistics, subprocess, sys, time

work, runs, languages = sys.argv[1], int(sys.argv[2]), sys.argv[3]
scans = ["scan-en-clean", "scan-en-noisy", "scan-tr-clean", "scan-tr-noisy", "scan-de-clean", "scan-de-noisy"]

ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[scans[int(b["run_name"].split("/")[1])]] = b["real_time"]

def tesseract_ms(image, single_thread):
    env = dict(os.environ)
    if single_thread:
        env["OMP_THREAD_LIMIT"] = "1"
    command = ["tesseract", image, os.path.join(work, "out"), "-l", languages, "--oem", "1", "--psm", "3",
               "--dpi", "180", "-c", "load_system_dawg=0", "-c", "load_freq_dawg=0", "-c", "lstm_use_matrix=0"]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)

blank = os.path.join(work, "blank.pgm")
startup = {mode: tesseract_ms(blank, mode) for mode in (False, True)}
print("tesseract start-up with %s: %.0f ms (OpenMP on), %.0f ms (one thread)" % (languages, startup[False], startup[True]))
print("%-14s %9s %14s %8s %14s %8s %17s %8s" % ("page", "ours ms", "cli ms (omp)", "ratio", "cli ms (1 thr)", "ratio",
                                               "cli-startup (1 thr)", "ratio"))
for scan in scans:
    image = os.path.join(work, scan + ".pgm")
    omp = tesseract_ms(image, False)
    one = tesseract_ms(image, True)
    net = one - startup[True]
    print("%-14s %9.0f %14.0f %8.2f %14.0f %8.2f %17.0f %8.2f" % (scan, ours[scan], omp, ours[scan] / omp, one,
                                                                ours[scan] / one, net, ours[scan] / net))
EOF
