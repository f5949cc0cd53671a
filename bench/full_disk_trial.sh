#!/bin/sh
# Files that land in a watched folder while the library's disk is full, on
# the real application: the library lives on a small tmpfs, the disk is
# filled, FILES documents land in the flow's folder, the space is freed, and
# the library is counted WAIT seconds later, without a restart. The flow's
# XLSX delivery file lives on the same disk: it must then hold every record
# of the flow, with no temporary file of a failed rewrite left. Screenshots
# of the window while full and after go to the work folder.
#
# As root (it mounts a tmpfs), on a private X server:
#   bench/real_window.sh bench/full_disk_trial.sh [build/src/app/velbro]
# FILES (30), WAIT (30) and SIZE (2m) may be set.
set -eu
app=$(realpath "${1:-build/src/app/velbro}")
fixtures=$(realpath "$(dirname "$0")/../tests/fixtures/e2e")
files=${FILES:-30}
wait=${WAIT:-30}
work=$(mktemp -d /tmp/velbro-full-disk.XXXXXX)
lib="$work/library"
inbox="$work/inbox"
mkdir -p "$lib" "$inbox" "$work/config" "$work/data" "$work/cache" "$work/run"
chmod 700 "$work/run"
mount -t tmpfs -o "size=${SIZE:-2m}" tmpfs "$lib"
pid=
finish() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  mkdir -p "$work/library-copy"
  cp "$lib"/velbro.sqlite* "$work/library-copy/" 2>/dev/null || true
  umount "$lib" 2>/dev/null || true
  echo "work folder: $work"
}
trap finish EXIT INT TERM
export VELBRO_LIBRARY_DIRECTORY="$lib" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
db="$lib/velbro.sqlite"
query() { sqlite3 -readonly "$db" ".timeout 5000" "$1"; }

start() {
  "$app" >>"$work/app.log" 2>&1 &
  pid=$!
  tries=0
  until [ -e "$db-wal" ]; do
    tries=$((tries + 1))
    [ $tries -gt 300 ] && { echo "the library did not open" >&2; exit 1; }
    sleep 0.1
  done
  sleep 2
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}

# A library with one flow on the inbox.
start
stop
flowID=6B1D2C9E-0000-4000-8000-000000000001
delivery="$lib/delivery.xlsx"
sqlite3 "$db" "INSERT INTO flows (id, name, folderPath, mode, enabled, createdAt, exportPath, exportFormat)
  VALUES ('$flowID', 'Inbox', '$inbox', 'rules', 1, strftime('%Y-%m-%d %H:%M:%f', 'now'), '$delivery', 'xlsx');"
start
# One document first: an empty library shows its welcome, not the window.
cp "$(ls "$fixtures"/*.pdf | tail -n 1)" "$inbox/first.pdf"
tries=0
until [ "$(query "SELECT COUNT(*) FROM extracted_records")" = 1 ]; do
  tries=$((tries + 1))
  [ $tries -gt 600 ] && { echo "the first document was not read" >&2; exit 1; }
  sleep 0.1
done

[ -n "${MONITOR:-}" ] && echo "  before full: $(stat -c '%n %s' "$db" "$db-wal" | sed "s|$lib/||" | tr '\n' ' ')"
# Full: whatever the library does not hold yet.
dd if=/dev/zero of="$lib/filler" bs=4096 2>/dev/null || true
cat /dev/zero >>"$lib/filler" 2>/dev/null || true
echo "library disk: $(df -k "$lib" | awk 'NR == 2 { print $4 }') KB free"

n=0
for source in "$fixtures"/*.pdf; do
  [ $n -ge "$files" ] && break
  [ "$source" = "$(ls "$fixtures"/*.pdf | tail -n 1)" ] && continue
  n=$((n + 1))
  cp "$source" "$inbox/arrival-$n.pdf"
done
sleep 10
import -window root "$work/full.png" 2>/dev/null || true
echo "while full: $(query "SELECT COUNT(*) FROM documents") documents, jobs by state: $(query "SELECT group_concat(state || ' ' || n, ', ') FROM (SELECT state, COUNT(*) n FROM extraction_jobs GROUP BY state)")"

rm -f "$lib/filler"
echo "space freed: $(df -k "$lib" | awk 'NR == 2 { print $4 }') KB free"
if [ -n "${MONITOR:-}" ]; then
  for i in 1 2 3 4 5; do
    ls -la "$lib" | tail -n +4 | awk "{print \"    \" \$5, \$9}"
    echo "  $(stat -c '%n %s' "$db" "$db-wal" | sed "s|$lib/||" | tr '\n' ' ') free $(df -k "$lib" | awk 'NR == 2 { print $4 }') KB"
    sleep 2
  done
else
  sleep 10
fi
import -window root "$work/freed.png" 2>/dev/null || true
sleep $((wait - 10))
import -window root "$work/after.png" 2>/dev/null || true
documents=$(query "SELECT COUNT(*) FROM documents WHERE path LIKE '$inbox/arrival-%'")
unfinished=$(query "SELECT COUNT(*) FROM extraction_jobs WHERE state IN ('queued', 'running')")
echo "$wait s after space returned: $documents of $n in the library, $unfinished jobs queued or running;" \
  "jobs by state: $(query "SELECT group_concat(state || ' ' || n, ', ') FROM (SELECT state, COUNT(*) n FROM extraction_jobs GROUP BY state)")"
echo "library files: $(stat -c '%n %s' "$lib"/velbro.sqlite* | sed "s|$lib/||" | tr '\n' ' ')"
[ -n "${STACKS:-}" ] && gdb -p "$pid" -batch -ex "thread apply all bt" >"$work/stacks.txt" 2>&1
echo "records: $(query "SELECT COUNT(*) FROM extracted_records"); errors: $(query "SELECT group_concat(DISTINCT lastError) FROM extraction_jobs")"
flowRecords=$(query "SELECT COUNT(*) FROM extracted_records r JOIN documents d ON d.id = r.documentID WHERE d.source = '$flowID'")
rows=$(python3 -c "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').count(b'<row ') - 1)" "$delivery" 2>&1 || true)
leftovers=$(ls -A "$lib" | grep -c '^\.delivery\.xlsx\.velbro-' || true)
echo "delivery: $rows rows for $flowRecords records of the flow, $leftovers temporary files left"
[ "$documents" -eq "$n" ] && [ "$unfinished" -eq 0 ] && [ "$rows" = "$flowRecords" ] && [ "$leftovers" -eq 0 ]
