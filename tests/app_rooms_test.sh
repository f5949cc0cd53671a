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

rank() {
  case $1 in
    model) echo 1 ;; ui) echo 2 ;; source) echo 3 ;; review | pages) echo 4 ;;
    workspace | quick) echo 5 ;; shell) echo 6 ;; *) echo 0 ;;
  esac
}

faults=0
fault() { echo "$1" >&2; faults=$((faults + 1)); }

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  case $rel in
    app/*/*) room=${rel#app/}; room=${room%%/*} ;;
    app/*) fault "$rel: outside a room"; continue ;;
    *) room= ;;
  esac
  if [ -n "$room" ] && [ "$(rank "$room")" = 0 ]; then
    fault "$rel: room '$room' has no place in the stack"
    continue
  fi
  while IFS= read -r target; do
    if [ -z "$room" ]; then
      fault "$rel includes $target: engine modules never include the desktop code"
      continue
    fi
    other=${target#app/}; other=${other%%/*}
    [ "$other" = "$room" ] && continue
    if [ "$(rank "$other")" -ge "$(rank "$room")" ]; then
      fault "$rel includes $target: $room may not include $other"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(app\/[^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the room order" >&2
  exit 1
fi
