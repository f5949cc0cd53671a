#!/usr/bin/python3
"""Compares two hunts over the same seeds, before and after a change:
    /usr/bin/python3 bench/layout_hunt/compare.py BEFORE/summary.json AFTER/summary.json
Prints the per-field counts side by side, then the wrong verified values
the change fixed and the ones it brought. Exit status 1 when it brought any.
"""

import json
import sys

FIELDS = ["vendor_name", "document_number", "issue_date", "due_date", "subtotal", "tax_amount", "total_amount",
          "currency", "iban", "tax_id"]
COLUMNS = [("right_verified", "right+v"), ("wrong_verified", "WRONG+v"), ("needs_review", "review"),
           ("missing", "missing")]


def wrongs(summary):
    return {(w["seed"], w["field"]): w for w in summary["wrong_verified"]}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    before, after = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:])
    if before["seeds"] != after["seeds"] or before["formats"] != after["formats"]:
        print("note: the runs cover different seeds or formats")
    print("%-16s" % "field" + "".join("%18s" % title for _, title in COLUMNS))
    for field in FIELDS:
        cells = []
        for key, _ in COLUMNS:
            a, b = before["fields"][field][key], after["fields"][field][key]
            cells.append("%18s" % ("%d -> %d" % (a, b) if a != b else str(a)))
        print("%-16s" % field + "".join(cells))
    old, new = wrongs(before), wrongs(after)
    fixed = sorted(set(old) - set(new))
    brought = sorted(set(new) - set(old))
    print("\nwrong verified: %d -> %d (fixed %d, new %d)" % (len(old), len(new), len(fixed), len(brought)))
    for title, keys, source in (("fixed", fixed, old), ("NEW", brought, new)):
        for key in keys:
            w = source[key]
            print("  %s seed %d %s: gave %r (%s), truth %s" % (title, w["seed"], w["field"], w["value"], w["what"],
                                                             w["truth"]))
    return 1 if brought else 0


if __name__ == "__main__":
    sys.exit(main())
