#!/usr/bin/env bash
# Fails when a room of the desktop code includes a room above it, when a file
# sits in src/app outside a room, or when an engine module includes app code.
# The rooms, top to bottom (rooms on one line are peers and may not include
# each other):
#   shell
#   workspace, quick
#   review, pages
#   source
#   ui
#   model
# Usage: app_rooms_test.sh SRC_DIR
set -euo pipefail
src=${1:?usage: app_rooms_test.sh SRC_DIR}
cd "$src"

find . -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 awk '
  BEGIN {
    rank["model"] = 1; rank["ui"] = 2; rank["source"] = 3; rank["review"] = 4; rank["pages"] = 4
    rank["workspace"] = 5; rank["quick"] = 5; rank["shell"] = 6
  }
  function roomOf(path, parts, n) {
    n = split(path, parts, "/")
    return parts[1] == "app" && n >= 3 ? parts[2] : ""
  }
  FNR == 1 {
    file = substr(FILENAME, 3)
    room = roomOf(file)
    skip = 0
    if (file ~ /^app\// && room == "") { print file ": outside a room" > "/dev/stderr"; faults++; skip = 1 }
    else if (room != "" && !(room in rank)) {
      print file ": room \047" room "\047 has no place in the stack" > "/dev/stderr"; faults++; skip = 1
    }
  }
  !skip && /^[ \t]*#[ \t]*include[ \t]*"app\// {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    if (room == "") {
      print file " includes " target ": engine modules never include the desktop code" > "/dev/stderr"; faults++
      next
    }
    other = roomOf(target)
    if (other != room && (!(other in rank) || rank[other] >= rank[room])) {
      print file " includes " target ": " room " may not include " other > "/dev/stderr"; faults++
    }
  }
  END {
    if (faults > 0) { print faults " include(s) against the room order" > "/dev/stderr"; exit 1 }
  }
'
