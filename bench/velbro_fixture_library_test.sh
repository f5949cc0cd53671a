#!/usr/bin/env bash
# Checks that velbro_fixture_library builds the library the captures and
# tests expect, read straight from its database, and that --rebase moves a
# copy's stored paths to the copy.
#   bench/velbro_fixture_library_test.sh TOOL
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" "$dir/library" >"$dir/counts.txt"
if "$tool" "$dir/library" >/dev/null 2>&1; then echo "a second build into a full folder succeeded"; exit 1; fi
cp -a "$dir/library" "$dir/copy"
"$tool" --rebase "$dir/library" "$dir/copy"
python3 - "$dir/library" "$dir/copy" <<'PY'
import json, os, sqlite3, sys
root, copy = sys.argv[1], sys.argv[2]
db = sqlite3.connect(os.path.join(root, "velbro.sqlite"))
one = lambda sql, *a: db.execute(sql, a).fetchone()[0]

docs = db.execute("SELECT id, path, fileName, contentHash, source FROM documents").fetchall()
assert len(docs) == 19, len(docs)
assert sum(1 for d in docs if d[4] == "flow-supplier-inbox") == 5
errors = db.execute("SELECT d.fileName FROM extracted_records r JOIN documents d ON d.id = r.documentID "
                    "WHERE r.processingError IS NOT NULL").fetchall()
assert errors == [("locked-statement.pdf",)], errors
missing = [d[2] for d in docs if not os.path.exists(d[1])]
assert missing == ["pdf-with-cii.pdf"] or (len(missing) == 1 and missing[0].endswith(".pdf")), missing
hashes = [d[3] for d in docs if d[3]]
assert len(hashes) - len(set(hashes)) == 1, "one later copy"
assert one("SELECT COUNT(*) FROM corrections") == 3
# Mixed outcomes: some documents fully verified, some waiting for review.
open_fields = dict(db.execute("SELECT documentID, SUM(status = 'needs_review') FROM extracted_fields GROUP BY documentID"))
assert sum(1 for n in open_fields.values() if n == 0) >= 5 and sum(1 for n in open_fields.values() if n > 0) >= 4, open_fields
flows = db.execute("SELECT id, enabled FROM flows ORDER BY createdAt").fetchall()
assert flows == [("flow-supplier-inbox", 1), ("flow-archive", 0)], flows
outcomes = dict(db.execute("SELECT outcome, COUNT(*) FROM flow_executions GROUP BY outcome"))
assert sum(outcomes.values()) >= 19 and outcomes.get("duplicate") == 1 and outcomes.get("failed", 0) >= 1, outcomes
assert one("SELECT COUNT(*) FROM templates") == 1
assert '"vendorName":"Harbour Fasteners Ltd"' in one("SELECT CAST(definitionJSON AS TEXT) FROM templates")
assert sum(1 for d in docs if d[2].startswith("harbour-")) == 2
assert os.path.exists(os.path.join(root, "Deliveries", "supplier-inbox.csv"))

moved = sqlite3.connect(os.path.join(copy, "velbro.sqlite"))
paths = [p for (p,) in moved.execute("SELECT path FROM documents UNION ALL SELECT folderPath FROM flows "
                                     "UNION ALL SELECT exportPath FROM flows WHERE exportPath IS NOT NULL")]
assert paths and all(p.startswith(copy + "/") for p in paths), paths
PY
grep -qx "documents 19" "$dir/counts.txt"
