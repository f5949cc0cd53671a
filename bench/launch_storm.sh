#!/bin/bash
# Launches velbro many times at once against one library and counts what
# went wrong: launches that did not end with status 0, files missing from
# the library, files in it twice. Each round starts with a fresh library;
# "warm" rounds have a running velbro first, "cold" ones let the launches
# race for the library themselves. Launches come from user folders of
# their own, from the holder's data folder with another runtime folder (a
# second login), and from another data folder sharing the holder's runtime
# folder.
#
#   bench/launch_storm.sh [ROUNDS] [LAUNCHES] [warm|cold] [SPACING_SECONDS]
#
# VELBRO picks the program (default build/src/app/velbro).
set -u
rounds=${1:-10}
launches=${2:-20}
mode=${3:-warm}
spacing=${4:-0}
program=$(realpath "${VELBRO:-build/src/app/velbro}")
export QT_QPA_PLATFORM=offscreen

folders() {  # root user runtime-user
  local root=$1 user=$2 runtime=${3:-$2}
  for name in XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME; do
    mkdir -p "$root/$user/$name" && chmod 700 "$root/$user/$name"
  done
  mkdir -p "$root/$runtime/XDG_RUNTIME_DIR" && chmod 700 "$root/$runtime/XDG_RUNTIME_DIR"
  echo "XDG_CONFIG_HOME=$root/$user/XDG_CONFIG_HOME XDG_DATA_HOME=$root/$user/XDG_DATA_HOME" \
    "XDG_CACHE_HOME=$root/$user/XDG_CACHE_HOME XDG_RUNTIME_DIR=$root/$runtime/XDG_RUNTIME_DIR" \
    "VELBRO_LIBRARY_DIRECTORY=$root/library"
}

total=0 failed=0 missing=0 doubled=0
for ((round = 1; round <= rounds; round++)); do
  root=$(mktemp -d)
  mkdir -p "$root/docs"
  holder=
  if [ "$mode" = warm ]; then
    env $(folders "$root" first) "$program" >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 600); do [ -S "$root/first/XDG_RUNTIME_DIR/velbro.socket" ] && break; sleep 0.1; done
    if [ ! -S "$root/first/XDG_RUNTIME_DIR/velbro.socket" ]; then
      echo "round $round: the running velbro did not start in time; round left out" >&2
      kill -TERM "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
      rm -rf "$root"
      continue
    fi
  fi
  kinds=("$(folders "$root" second)" "$(folders "$root" first login)" "$(folders "$root" third first)")
  pids=()
  for ((i = 0; i < launches; i++)); do
    file="$root/docs/storm-$i.pdf"
    printf '%%PDF-1.4\n' >"$file"
    env ${kinds[i % 3]} "$program" "$file" >"$root/launch-$i.log" 2>&1 &
    pids+=($!)
    [ "$spacing" != 0 ] && sleep "$spacing"
  done
  # Every launch ends, but the one that became the holder in a cold round.
  keeps=0
  [ "$mode" = cold ] && keeps=1
  for _ in $(seq 600); do
    running=()
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running+=("$pid"); done
    [ ${#running[@]} -le $keeps ] && break
    sleep 0.1
  done
  [ "$mode" = cold ] && holder=${running[0]:-}
  for ((i = 0; i < launches; i++)); do
    [ "${pids[i]}" = "$holder" ] && continue
    wait "${pids[i]}"
    status=$?
    total=$((total + 1))
    if [ $status -ne 0 ]; then
      failed=$((failed + 1))
      echo "round $round launch $i: status $status: $(cat "$root/launch-$i.log")" >&2
    fi
  done
  expected=$launches
  got=0
  for _ in $(seq 300); do
    got=$(sqlite3 "file:$root/library/velbro.sqlite?mode=ro" "SELECT count(DISTINCT path) FROM documents" 2>/dev/null || echo 0)
    [ "${got:-0}" -ge "$expected" ] && break
    sleep 0.1
  done
  rows=$(sqlite3 "file:$root/library/velbro.sqlite?mode=ro" "SELECT count(*) FROM documents" 2>/dev/null || echo 0)
  missing=$((missing + expected - got))
  doubled=$((doubled + rows - got))
  [ -n "$holder" ] && kill -TERM "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$root"
done
echo "$mode: $rounds rounds, $total launches (spacing ${spacing}s): $failed not ended with status 0, $missing files missing, $doubled doubled"
