#!/bin/sh
# Runs a command on a private X server with a window manager, as a user's
# desktop would show the application: Xvfb on display :93 (1920×1080, 24
# bits) with openbox. Both are ended when the command ends.
#
#   bench/real_window.sh COMMAND [ARGS...]
#
# e.g. bench/real_window.sh bench/library_scale.sh
#      bench/real_window.sh build/bench/RealWindowBench --benchmark_filter=Reviewing/1000
# DISPLAY_NUMBER picks another display.
#
# A screenshot of what the display shows: `import -window root FILE.png`
# (imagemagick). Not `xwd -root`: Qt gives its windows a colormap of their
# own, and xwd then reads a window lying wholly over another window of the
# same program through the lower one, which the server gives as black
# there: Settings over the workspace comes out black, though the screen
# shows it drawn.
set -eu
display=":${DISPLAY_NUMBER:-93}"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=
stop() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap stop EXIT INT TERM
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
tries=0
until xdpyinfo >/dev/null 2>&1 || xprop -root >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && { echo "real_window.sh: no X server on $display" >&2; exit 1; }
  sleep 0.1
done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
"$@"
