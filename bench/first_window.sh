#!/bin/sh
# How long a launch takes to show its window: from starting the program
# until its workspace window is mapped on the X server of $DISPLAY (run it
# under bench/real_window.sh), over a copy of a library folder, so a
# library an update changes can be started again. Prints "firstWindowMs N".
#
#   bench/first_window.sh PROGRAM LIBRARY_FOLDER
set -eu
program=$1
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
cp -r "$2" "$work/library"
for name in XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR; do
  mkdir -p -m 700 "$work/$name"
  export "$name=$work/$name"
done
export VELBRO_LIBRARY_DIRECTORY="$work/library"
start=$(date +%s%N)
"$program" >/dev/null 2>&1 &
pid=$!
xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
end=$(date +%s%N)
echo "firstWindowMs $(( (end - start) / 1000000 ))"
