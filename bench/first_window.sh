#!/bin/sh
# How long a launch takes to show its window: from starting the program
# until its workspace window is mapped on the X server of $DISPLAY (run it
# under bench/real_window.sh), over a copy of a library folder, so a
# library an update changes can be started again. Prints "firstWindowMs N".
# The map is seen as the server tells it (build/bench/window_mapped; WATCHER
# picks another): xdotool's --sync looks only every half second.
#
# real_window.sh runs no session bus, so each launch has Qt start one of its
# own (dbus-launch); a desktop has one. For figures as on a desktop:
#   bench/real_window.sh dbus-run-session -- bench/first_window.sh PROGRAM LIBRARY_FOLDER
#
#   bench/first_window.sh PROGRAM LIBRARY_FOLDER
set -eu
program=$1
watcher=${WATCHER:-$(dirname "$0")/../build/bench/window_mapped}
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
"$watcher" "$pid"
end=$(date +%s%N)
echo "firstWindowMs $(( (end - start) / 1000000 ))"
