#!/usr/bin/env bash
# Checks that velbro_extract goes on after files it cannot handle: a name
# that is not UTF-8, a FIFO and a file that is not a document, around one
# good file. Every file gets one JSON line; the exit status is 1.
#   bench/velbro_extract_test.sh TOOL FIXTURES
set -euo pipefail
tool=$1
fixtures=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$fixtures/einvoice/cii-invoice.xml" "$dir/$(printf 'caf\351.xml')"
printf 'not a PDF' >"$dir/$(printf 'caf\351.pdf')"
mkfifo "$dir/pipe.eml"
set +e
"$tool" "$dir/$(printf 'caf\351.xml')" "$dir/$(printf 'caf\351.pdf')" "$dir/pipe.eml" \
  "$fixtures/einvoice/cii-invoice.xml" >"$dir/out.jsonl" 2>"$dir/err.txt"
status=$?
set -e
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; cat "$dir/err.txt"; exit 1; }
python3 - "$dir/out.jsonl" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert len(lines) == 4, lines
results = [json.loads(line) for line in lines]
assert [r["fileName"] for r in results] == ["caf\ufffd.xml", "caf\ufffd.pdf", "pipe.eml", "cii-invoice.xml"], results
assert "processingError" not in results[0] and "processingError" not in results[3]
assert results[1]["processingError"] and results[2]["processingError"] == "unreadable: file could not be read"
PY
