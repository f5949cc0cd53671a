#!/usr/bin/python3
"""The layout hunter: writes one made-up business document per seed, laid
out as real suppliers lay them out, runs the extractor over them and lists
every value it marked verified that is not the document's true value.

    build/bench/velbro_layout_hunt --from 0 --count 1000 [--keep DIR]
    /usr/bin/python3 bench/layout_hunt/hunt.py --seeds 0-999 [--out /tmp/hunt] \\
        [--extract build/bench/velbro_extract] [--jobs 8] [--formats pdf,eml,scan,xml] [--kinds receipt,...] [--keep [DIR]]

The last line of the report is the run in one line:
    documents N · fields F · right verified R · right for review V · wrong verified W · missing M

Exit status: 0 no wrong verified value, 1 at least one, 2 a wrong command
line or no extractor, 3 the generator contradicted itself (a bug here, not
in the engine). See README.md.
"""

import argparse
import json
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from decimal import Decimal, InvalidOperation

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from model import FIELDS, KINDS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
FORMATS = ("pdf", "eml", "scan", "xml")
AMOUNTS = ("subtotal", "tax_amount", "total_amount")
KIND_NAMES = [k for k, _ in KINDS]


# --- command line -------------------------------------------------------------------

def seed_list(text):
    seeds = []
    for part in text.split(","):
        m = re.fullmatch(r"\s*(\d+)\s*(?:-\s*(\d+)\s*)?", part)
        if not m:
            raise argparse.ArgumentTypeError("seeds are numbers and ranges like 0-999,2000-2099")
        lo, hi = int(m.group(1)), int(m.group(2) or m.group(1))
        if hi < lo:
            raise argparse.ArgumentTypeError("range %s runs backwards" % part)
        seeds.extend(range(lo, hi + 1))
    return sorted(set(seeds))


def format_list(text):
    chosen = [f.strip() for f in text.split(",") if f.strip()]
    if not chosen or any(f not in FORMATS for f in chosen):
        raise argparse.ArgumentTypeError("formats are a comma list of pdf, eml, scan, xml")
    return set(chosen)


def kind_list(text):
    chosen = [k.strip() for k in text.split(",") if k.strip()]
    if not chosen or any(k not in KIND_NAMES for k in chosen):
        raise argparse.ArgumentTypeError("kinds are a comma list of " + ", ".join(KIND_NAMES))
    return set(chosen)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Hunt layouts that make the extractor verify a wrong value.")
    which = p.add_mutually_exclusive_group(required=True)
    which.add_argument("--seeds", type=seed_list, help="e.g. 0-999 or 5,17,100-199")
    which.add_argument("--from", dest="first", type=int, help="the first seed (with --count)")
    p.add_argument("--count", type=int, help="how many seeds from --from")
    p.add_argument("--out", help="folder for documents, results and summary.json (default: a temporary one)")
    p.add_argument("--extract", default=os.path.join(ROOT, "build", "bench", "velbro_extract"),
                   help="the velbro_extract binary (default: build/bench/velbro_extract of this repository)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 4, help="parallel generators and extractors")
    p.add_argument("--formats", type=format_list, default=set(FORMATS),
                   help="which seeds to keep by their format: pdf,eml,scan,xml (default all)")
    p.add_argument("--kinds", type=kind_list, default=None,
                   help="keep only seeds of these document types: receipt,invoice,... (default all)")
    p.add_argument("--keep", nargs="?", const=True, default=None, metavar="DIR",
                   help="with DIR: copy each document with a wrong verified value and its truth there; "
                        "alone: keep every document and truth file in the output folder")
    p.add_argument("--generate-only", action="store_true", help="write the documents and stop")
    p.add_argument("--in-process", action="store_true", help="pass --in-process to the extractor")
    args = p.parse_args(argv)
    if args.first is not None:
        if args.count is None or args.count < 1 or args.first < 0:
            p.error("--from needs a seed of 0 or more and --count at least 1")
        args.seeds = list(range(args.first, args.first + args.count))
    elif args.count is not None:
        p.error("--count goes with --from")
    if args.jobs < 1:
        p.error("--jobs needs at least 1")
    if not args.generate_only and not os.access(args.extract, os.X_OK):
        p.error("no extractor at %s (build it, or name one with --extract)" % args.extract)
    return args


# --- generating -----------------------------------------------------------------------

def seed_folder(seed):
    return "s%06d" % seed


def generate_one(job):
    seed, formats, kinds, folder = job
    from documents import build
    try:
        built = build(seed, formats, kinds)
    except Exception as e:  # a generator bug must name its seed, not stop the run
        return {"seed": seed, "error": "%s: %s" % (type(e).__name__, e)}
    if built is None:
        return None
    record, data, name = built
    # Each seed has a folder of its own: real names repeat ("document.pdf").
    os.makedirs(os.path.join(folder, seed_folder(seed)), exist_ok=True)
    with open(os.path.join(folder, seed_folder(seed), name), "wb") as f:
        f.write(data)
    record["file"] = os.path.join(seed_folder(seed), name)
    with open(os.path.join(folder, seed_folder(seed) + ".truth.json"), "w", encoding="utf-8") as f:
        json.dump(record, f, ensure_ascii=False, indent=1)
    return record


def generate(seeds, formats, kinds, folder, jobs):
    from documents import warm
    warm()
    with multiprocessing.Pool(jobs) as pool:
        results = pool.map(generate_one, [(s, formats, kinds, folder) for s in seeds], chunksize=8)
    records = [r for r in results if r and "error" not in r]
    errors = [r for r in results if r and "error" in r]
    return records, errors


# --- extracting -------------------------------------------------------------------------

def extract(records, folder, binary, jobs, in_process, logs):
    """Runs the extractor over shards of the files at once; a shard's files
    are spread over the run so that slow scans do not gather in one."""
    files = [os.path.abspath(os.path.join(folder, r["file"])) for r in records]
    shards = [files[i::jobs] for i in range(jobs) if files[i::jobs]]
    procs = []
    # Each shard writes to a file of its own: read through pipes one after
    # another, a shard whose pipe is full would wait for the one before it.
    for k, shard in enumerate(shards):
        cmd = [binary, "--mode", "rules"] + (["--in-process"] if in_process else []) + shard
        err = open(os.path.join(logs, "extract-%d.log" % k), "w")
        out = open(os.path.join(logs, "extract-%d.jsonl" % k), "w+")
        procs.append((subprocess.Popen(cmd, stdout=out, stderr=err, text=True), out, err))
    results = {}
    for proc, out, err in procs:
        proc.wait()
        err.close()
        out.seek(0)
        for line in out:
            line = line.strip()
            if line.startswith("{"):
                result = json.loads(line)
                results[os.path.relpath(result.get("documentID", ""), os.path.abspath(folder))] = result
        out.close()
        os.remove(out.name)
    return results


# --- scoring ------------------------------------------------------------------------------

def comparable(field, value):
    """Both sides of a comparison in the engine's canonical terms."""
    if value is None:
        return None
    text = str(value).strip()
    if field == "vendor_name":
        text = text.replace("İ", "i").lower().replace(".", "").replace(",", "")
        return " ".join(text.split())
    if field == "document_number":
        text = text.upper().lstrip("#: ")
        if text.startswith("NO."):
            text = text[3:]
        return text.replace(" ", "")
    if field in AMOUNTS:
        try:
            return str(Decimal(text).quantize(Decimal("0.01")))
        except InvalidOperation:
            return text
    if field in ("iban", "tax_id"):
        return "".join(ch for ch in text.upper() if ch.isalnum())
    return text


def score(records, results):
    table = {f: {"right_verified": 0, "wrong_verified": 0, "needs_review": 0, "right_review": 0, "missing": 0,
                 "carried": 0, "carried_missing": 0} for f in FIELDS}
    groups = {}
    wrong, no_result, errors = [], [], []
    for rec in records:
        result = results.get(rec["file"])
        if result is None:
            no_result.append(rec["file"])
            continue
        tallies = [groups.setdefault(g, {"documents": 0, "right_verified": 0, "wrong_verified": 0})
                   for g in (("kind", rec["format"]), ("language", rec["lang"]))]
        for t in tallies:
            t["documents"] += 1
        if result.get("processingError"):
            errors.append({"file": rec["file"], "seed": rec["seed"], "error": result["processingError"]})
        fields = {f["field"]: f for f in result.get("fields", [])}
        truths = rec.get("alternatives") or [rec["truth"]]
        # A file that carries two papers is either one, whole: it is scored
        # by the one that leaves fewer verified values wrong.
        truths = sorted(truths, key=lambda alt: sum(
            fields.get(f, {}).get("status") == "verified" and
            comparable(f, fields[f].get("value")) not in {comparable(f, t) for t in alt[f] or []} for f in FIELDS))
        for field in FIELDS:
            truth = truths[0][field]
            row = table[field]
            if truth is not None:
                row["carried"] += 1
            got = fields.get(field, {})
            status = got.get("status", "missing")
            accepted = {comparable(field, t) for t in truth or []}
            right = comparable(field, got.get("value")) in accepted
            if status == "verified":
                which = "right_verified" if right else "wrong_verified"
                row[which] += 1
                for t in tallies:
                    t[which] += 1
                if not right:
                    evidence = got.get("evidence") or {}
                    wrong.append({"file": rec["file"], "seed": rec["seed"], "field": field,
                                  "format": rec["format"], "lang": rec["lang"],
                                  "value": got.get("value"), "truth": truth, "label": evidence.get("label"),
                                  "source": evidence.get("sourceText"),
                                  "what": what_it_is(field, got.get("value"), truth, rec["known"][field]),
                                  "features": rec["features"]})
            elif status == "needs_review":
                row["needs_review"] += 1
                row["right_review"] += right
            else:
                row["missing"] += 1
                row["carried_missing"] += truth is not None
    return table, groups, wrong, no_result, errors


def what_it_is(field, value, truth, known):
    """What a wrong value is on its document, as far as the generator knows."""
    got = comparable(field, value)
    if got is None:
        return "no value"
    if field in AMOUNTS:
        size = got.lstrip("-")
        if truth and any(comparable(field, t).lstrip("-") == size for t in truth):
            return "the true amount with the wrong sign"
        got = size
    if field in ("issue_date", "due_date") and truth and re.fullmatch(r"\d{4}-\d\d-\d\d", got):
        swapped = "%s-%s-%s" % (got[:4], got[8:], got[5:7])
        if swapped in truth:
            return "the true date with day and month swapped"
    for shown, what in known.items():
        if comparable(field, shown) == got:
            return what
    if field == "vendor_name" and truth:
        if any(comparable(field, t) in got for t in truth):
            return "the vendor's name with other words"
    return "a value the generator did not print as such"


def kind_of(w):
    """A wrong value's kind, for grouping: the field and what the value is."""
    return "%s = %s%s" % (w["field"], w["what"], " [field not on the document]" if w["truth"] is None else "")


# --- reporting ------------------------------------------------------------------------------

def totals_line(table, documents):
    """The run in one line, the hunt's last: fields are those the documents
    carry; a wrong verified value counts wherever it stands."""
    def add(key):
        return sum(r[key] for r in table.values())
    return ("documents %d · fields %d · right verified %d · right for review %d · wrong verified %d · missing %d"
            % (documents, add("carried"), add("right_verified"), add("right_review"), add("wrong_verified"),
               add("carried_missing")))


def report(table, groups, wrong, counts, no_result, errors, gen_errors, timing):
    out = []
    out.append("%d documents (%s)" % (sum(counts.values()), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    out.append("")
    out.append("%-16s %8s %8s %8s %8s %8s %8s" % ("field", "right+v", "WRONG+v", "review", "right+r", "missing",
                                                   "carried"))
    for field in FIELDS:
        r = table[field]
        out.append("%-16s %8d %8d %8d %8d %8d %8d" % (field, r["right_verified"], r["wrong_verified"],
                                                       r["needs_review"], r["right_review"], r["missing"],
                                                       r["carried"]))
    out.append("")
    out.append("%-16s %9s %8s %8s" % ("kind / language", "documents", "right+v", "WRONG+v"))
    for (group, name), t in sorted(groups.items()):
        out.append("%-16s %9d %8d %8d" % ("%s %s" % (group, name), t["documents"], t["right_verified"],
                                          t["wrong_verified"]))
    total = sum(r["wrong_verified"] for r in table.values())
    out.append("")
    out.append("wrong verified values: %d" % total)
    if wrong:
        kinds = {}
        for w in wrong:
            kinds.setdefault(kind_of(w), []).append(w)
        out.append("")
        out.append("by field and what the value is (labels it was read under):")
        for kind, ws in sorted(kinds.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            labels = {}
            for w in ws:
                labels[w["label"] or "-"] = labels.get(w["label"] or "-", 0) + 1
            top = ", ".join("%s %d" % (l, n) for l, n in sorted(labels.items(), key=lambda kv: -kv[1])[:4])
            out.append("  %4d  %s   (%s)   e.g. seed %s" % (len(ws), kind, top,
                                                           ", ".join(str(w["seed"]) for w in ws[:4])))
        out.append("")
        out.append("every wrong verified value:")
        for w in wrong:
            out.append("seed %d · %s · %s · %s: gave %r (%s), truth %s | %s, label %r, source %r" % (
                w["seed"], w["format"], w["lang"], w["field"], w["value"], w["what"],
                "not on the document" if w["truth"] is None
                else " or ".join(map(repr, w["truth"])), w["file"], w["label"], w["source"]))
            out.append("    " + "; ".join(w["features"]))
    if errors:
        out.append("")
        out.append("processing errors: %d" % len(errors))
        for e in errors[:50]:
            out.append("  %s seed %d: %s" % (e["file"], e["seed"], e["error"]))
    if no_result:
        out.append("")
        out.append("no result for %d files (the extractor stopped?): %s" % (len(no_result), " ".join(no_result[:30])))
    if gen_errors:
        out.append("")
        out.append("GENERATOR ERRORS (bugs in the hunter, not the engine): %d" % len(gen_errors))
        for e in gen_errors[:50]:
            out.append("  seed %d: %s" % (e["seed"], e["error"]))
    out.append("")
    out.append("time: generate %.1f s, extract %.1f s, total %.1f s" % (timing["generate"], timing["extract"],
                                                                       timing["total"]))
    out.append(totals_line(table, sum(t["documents"] for (g, _), t in groups.items() if g == "kind")))
    return "\n".join(out) + "\n"


def keep_failing(wrong, folder, into):
    """Each document with a wrong verified value, beside its truth, ready to
    become a fixture."""
    os.makedirs(into, exist_ok=True)
    for seed in sorted({w["seed"] for w in wrong}):
        name = seed_folder(seed)
        shutil.copytree(os.path.join(folder, name), os.path.join(into, name), dirs_exist_ok=True)
        shutil.copy2(os.path.join(folder, name + ".truth.json"), into)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if args.out is None:
        with tempfile.TemporaryDirectory(prefix="velbro-hunt-") as out:
            args.out = out
            return run(args)
    return run(args)


def run(args):
    started = time.monotonic()
    folder = os.path.join(args.out, "docs")
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    records, gen_errors = generate(args.seeds, args.formats, args.kinds, folder, args.jobs)
    records.sort(key=lambda r: r["seed"])
    generated = time.monotonic()
    counts = {}
    for r in records:
        counts[r["format"]] = counts.get(r["format"], 0) + 1
    if args.generate_only:
        print("%d documents in %s (%.1f s)" % (len(records), folder, generated - started))
        for e in gen_errors:
            print("GENERATOR ERROR seed %d: %s" % (e["seed"], e["error"]))
        return 3 if gen_errors else 0
    results = extract(records, folder, args.extract, args.jobs, args.in_process, args.out)
    extracted = time.monotonic()
    with open(os.path.join(args.out, "results.jsonl"), "w", encoding="utf-8") as f:
        for r in records:
            if r["file"] in results:
                f.write(json.dumps(results[r["file"]], ensure_ascii=False) + "\n")
    table, groups, wrong, no_result, errors = score(records, results)
    timing = {"generate": generated - started, "extract": extracted - generated, "total": time.monotonic() - started}
    text = report(table, groups, wrong, counts, no_result, errors, gen_errors, timing)
    sys.stdout.write(text)
    with open(os.path.join(args.out, "report.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    summary = {"seeds": [args.seeds[0], args.seeds[-1]] if args.seeds else [], "seed_count": len(args.seeds),
               "formats": sorted(args.formats), "documents": counts, "extractor": os.path.abspath(args.extract),
               "fields": table, "wrong_verified": wrong, "wrong_total": len(wrong),
               "kinds": {k: sum(1 for w in wrong if kind_of(w) == k) for k in {kind_of(w) for w in wrong}},
               "processing_errors": errors, "no_result": no_result, "generator_errors": gen_errors,
               "seconds": timing}
    with open(os.path.join(args.out, "summary.json"), "w", encoding="utf-8") as f:
        json.dump(summary, f, ensure_ascii=False, indent=1)
    if isinstance(args.keep, str):
        keep_failing(wrong, folder, args.keep)
    if args.keep is not True:
        shutil.rmtree(folder)
    if gen_errors:
        return 3
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
