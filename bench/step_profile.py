#!/usr/bin/env python3
"""Where each user step's GUI-thread time goes.

Runs a benchmark that tells its steps' times (UserStepsBench with
$VELBRO_STEP_TIMES) under perf on the monotonic clock, then, per step, the
functions the GUI thread was in: each function counted once per sample
(inclusive), as a share of the step's samples.

    bench/real_window.sh bench/step_profile.py record OUT -- \\
        build/bench/UserStepsBench --benchmark_filter=Steps/50000
    bench/step_profile.py report OUT [STEP-SUBSTRING] [--top N] [--match REGEX]

`record` writes OUT.perf (perf's data) and OUT.err (the benchmark's standard
error, with the step times) and passes the benchmark's standard output
through. `report` prints, for every step whose name holds the substring, its
samples and the top functions (by default those of Velbro and Qt).
"""
import bisect
import collections
import re
import subprocess
import sys

FRAME = re.compile(r"^\s*[0-9a-f]+ (.+?)(?:\+0x[0-9a-f]+)? \(")


def record(out, command):
    with open(out + ".err", "w") as err:
        status = subprocess.call(["perf", "record", "-F", "250", "-k", "CLOCK_MONOTONIC", "--call-graph",
                                  "dwarf,16384", "-o", out + ".perf", "--"] + command,
                                 env=dict(__import__("os").environ, VELBRO_STEP_TIMES="1"), stderr=err)
    return status


def steps_of(err_file):
    steps = []
    for line in open(err_file, errors="replace"):
        if line.startswith("step-time "):
            _, name, begin, end = line.split()
            steps.append((float(begin), float(end), name))
    steps.sort()
    return steps


def report(out, want, top, match):
    steps = steps_of(out + ".err")
    starts = [s[0] for s in steps]
    script = subprocess.run(["perf", "script", "-i", out + ".perf", "-F", "pid,tid,time,ip,sym"],
                            capture_output=True, text=True, errors="replace").stdout
    # The GUI thread is the process's main thread: its tid is its pid.
    per_step = collections.defaultdict(collections.Counter)
    samples = collections.Counter()
    header = None
    frames = []

    def flush():
        if not header:
            return
        pid, tid, when = header
        if pid != tid:
            return
        at = when * 1000.0
        i = bisect.bisect_right(starts, at) - 1
        if i < 0 or at > steps[i][1]:
            return
        name = steps[i][2]
        samples[name] += 1
        seen = set()
        for f in frames:
            m = FRAME.match(f)
            if m and m.group(1) not in seen:
                seen.add(m.group(1))
                per_step[name][m.group(1)] += 1

    for line in script.splitlines():
        if line and not line[0].isspace():
            flush()
            frames = []
            m = re.match(r"\s*(\d+)/(\d+)\s+([\d.]+):", line)
            header = (m.group(1), m.group(2), float(m.group(3))) if m else None
        elif line.strip():
            frames.append(line)
    flush()
    pattern = re.compile(match)
    for name in sorted(samples, key=lambda n: -samples[n]):
        if want and want not in name:
            continue
        total = samples[name]
        print(f"== {name}: {total} samples")
        shown = 0
        for fn, n in per_step[name].most_common():
            if not pattern.search(fn):
                continue
            print(f"  {100.0 * n / total:5.1f}% {fn[:150]}")
            shown += 1
            if shown >= top:
                break


def main(argv):
    if len(argv) >= 4 and argv[1] == "record" and argv[3] == "--":
        return record(argv[2], argv[4:])
    if len(argv) >= 3 and argv[1] == "report":
        args = argv[3:]
        top, match, want = 40, r"velbro|^Q|^q", None
        while args:
            a = args.pop(0)
            if a == "--top":
                top = int(args.pop(0))
            elif a == "--match":
                match = args.pop(0)
            else:
                want = a
        report(argv[2], want, top, match)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
