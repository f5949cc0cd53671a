#!/usr/bin/python3
"""Scores one kind of paper of a hunt's run on its own: per field, right and
wrong verified, for review and missing (till receipts read from scans, say,
whose few values drown in a run's thousands).

    by_kind.py OUT_DIR [--kind receipt] [--format scan]

OUT_DIR is a hunt's --out folder of a run made with --keep (its documents'
truth files and results.jsonl).
"""

import argparse
import glob
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hunt import FIELDS, score  # noqa: E402


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("out")
    p.add_argument("--kind", help="invoice, credit_note, receipt, ... (default: every kind)")
    p.add_argument("--format", help="pdf, eml, scan or xml (default: every format)")
    args = p.parse_args(argv)
    folder = os.path.abspath(os.path.join(args.out, "docs"))
    records = []
    for path in sorted(glob.glob(os.path.join(folder, "*.truth.json"))):
        with open(path, encoding="utf-8") as f:
            rec = json.load(f)
        if (args.kind is None or rec["kind"] == args.kind) and (args.format is None or rec["format"] == args.format):
            records.append(rec)
    results = {}
    with open(os.path.join(args.out, "results.jsonl"), encoding="utf-8") as f:
        for line in f:
            result = json.loads(line)
            results[os.path.relpath(result.get("documentID", ""), folder)] = result
    table, _, wrong, _, _ = score(records, results)
    print("%d documents (kind %s, format %s)" % (len(records), args.kind or "any", args.format or "any"))
    print("%-16s %8s %8s %8s %8s %8s" % ("field", "carried", "right+v", "WRONG+v", "right+r", "missing"))
    sums = [0, 0, 0]
    for field in FIELDS:
        row = table[field]
        print("%-16s %8d %8d %8d %8d %8d" % (field, row["carried"], row["right_verified"], row["wrong_verified"],
                                             row["right_review"], row["missing"]))
        sums[0] += row["carried"]
        sums[1] += row["right_verified"]
        sums[2] += row["wrong_verified"]
    print("TOTAL carried %d · right verified %d · wrong verified %d" % tuple(sums))
    for w in wrong:
        print("WRONG %s %s: %r (truth %r) from %r" % (w["seed"], w["field"], w["value"], w["truth"], w["source"]))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
