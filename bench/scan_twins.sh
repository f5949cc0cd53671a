#!/usr/bin/env bash
# Scans the PDFs of scored sets as a scanner would (300 dpi grey, no text
# layer; with --layer also as a searchable PDF: the picture with an
# invisible text layer of the original's words, some of whose digits the
# layer misreads) and scores the text PDFs and their scanned twins side by
# side with the sets' own scorer.
#   bench/scan_twins.sh TOOL SETS_DIR OUT_DIR [--layer] [--jobs N]
# SETS_DIR holds set folders with a truth.json each (run.sh's OUT_DIR of
# ../shared/outside-sets, or any folder laid out alike); SCORER is
# SETS_DIR/../score.py unless $SCORER names one.
# Needs poppler-utils (pdftoppm), img2pdf and, for --layer, python3-reportlab.
set -euo pipefail
tool=$(realpath -e "$1")
sets=$(realpath -e "$2")
out=$(realpath -m "$3")
shift 3
layer=0
jobs=4
while (($#)); do
  case $1 in
    --layer) layer=1 ;;
    --jobs) jobs=$2; shift ;;
    *) echo "unknown option $1"; exit 2 ;;
  esac
  shift
done
scorer=${SCORER:-/work/shared/outside-sets/score.py}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

scan_one() {  # PDF OUT_PDF
  local tmp
  tmp=$(mktemp -d)
  pdftoppm -r 300 -gray -png "$1" "$tmp/p" && img2pdf --pillow-limit-break -o "$2" "$tmp"/p*.png 2>/dev/null
  rm -rf "$tmp"
}
export -f scan_one

kinds=(text scan)
((layer)) && kinds+=(layer)
for set in "$sets"/*/; do
  set=${set%/}
  name=$(basename "$set")
  [[ -f $set/truth.json ]] || continue
  for kind in "${kinds[@]}"; do mkdir -p "$out/$kind/$name"; cp "$set/truth.json" "$out/$kind/$name/"; done
  for pdf in "$set"/*.pdf; do
    [[ -e $pdf ]] || continue
    base=$(basename "$pdf")
    cp "$pdf" "$out/text/$name/$base"
    [[ -f $out/scan/$name/$base ]] || echo "$pdf $out/scan/$name/$base"
  done
done | xargs -r -P "$jobs" -n 2 bash -c 'scan_one "$0" "$1"'
if ((layer)); then
  for dir in "$out"/text/*/; do
    name=$(basename "$dir")
    for pdf in "$dir"*.pdf; do
      [[ -e $pdf ]] || continue
      base=$(basename "$pdf")
      [[ -f $out/layer/$name/$base ]] || echo "$pdf $out/layer/$name/$base"
    done
  done | xargs -r -P "$jobs" -n 2 sh -c '/usr/bin/python3 "$1" "$2" "$3" --misread "$(basename "$2")"' layer "$here/searchable_pdf.py"
fi

for kind in "${kinds[@]}"; do
  for dir in "$out/$kind"/*/; do
    name=$(basename "$dir")
    mapfile -t files < <(cd "$dir" && ls | grep '\.pdf$' | sort)
    ((${#files[@]})) || continue
    # The scorer counts every document of the truth: keep only the PDFs'.
    python3 - "$dir/truth.json" "${files[@]}" <<'PY'
import json, sys
path, names = sys.argv[1], set(sys.argv[2:])
truth = json.load(open(path))
json.dump({k: v for k, v in truth.items() if k in names}, open(path, "w"), ensure_ascii=False, indent=1)
PY
    (cd "$dir" && "$tool" "${files[@]}") >"$out/$kind/$name.jsonl" 2>"$out/$kind/$name.err" || true
    python3 "$scorer" "$dir" "$out/$kind/$name.jsonl" --list >"$out/$kind/$name.score" || true
  done
done

# Per set and field, right and verified: the text PDFs, then each twin.
python3 - "$out" "${kinds[@]}" <<'PY'
import re, sys, pathlib
out, kinds = pathlib.Path(sys.argv[1]), sys.argv[2:]
rows, wrong = {}, {}
for kind in kinds:
    for score in sorted((out / kind).glob("*.score")):
        field_rows = False
        for line in score.read_text().splitlines():
            if line.startswith("field "):
                field_rows = True
                continue
            m = re.match(r"^(\w+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)", line)
            if field_rows and m and not line.startswith("TOTAL"):
                key = (score.stem, m.group(1))
                rows.setdefault(key, {})[kind] = (int(m.group(3)), int(m.group(5)))
            if line.startswith("TOTAL"):
                field_rows = False
print(f"{'set':8} {'field':16} " + " ".join(f"{k + ' ok+v/WRONG':>16}" for k in kinds))
totals = {k: [0, 0] for k in kinds}
for (set_name, field), by_kind in sorted(rows.items()):
    cells = []
    for k in kinds:
        ok, bad = by_kind.get(k, (0, 0))
        totals[k][0] += ok; totals[k][1] += bad
        cells.append(f"{ok:>10}/{bad:<5}")
    print(f"{set_name:8} {field:16} " + " ".join(cells))
print("TOTAL " + " · ".join(f"{k} right verified {v[0]} wrong verified {v[1]}" for k, v in totals.items()))
PY
