#!/usr/bin/env bash
# Walks Velbro with the Orca screen reader on a private X server, as a blind
# user would: Xvfb with openbox, a D-Bus session with the AT-SPI bus, Orca,
# and Velbro with accessibility on over a scratch copy of the fixture
# library. Keys go in through xdotool; what Orca speaks is read from its
# debug log (its "SPEECH OUTPUT: '...'" lines, written whether or not a
# synthesizer could be reached).
#
#   bench/orca_walk.sh start [--first-run] [-- VELBRO_ARGS...]
#   bench/orca_walk.sh key KEY...      keys as xdotool names them (Tab, shift+Tab,
#                                      Down, Return, Escape, ctrl+k, alt+f,
#                                      shift+F10); prints what Orca said after each
#   bench/orca_walk.sh type TEXT       types TEXT, prints what was said
#   bench/orca_walk.sh said            what Orca said since the last look
#   bench/orca_walk.sh where           the object Orca calls focused, from its log
#   bench/orca_walk.sh shot FILE.png   a screenshot of the whole display
#   bench/orca_walk.sh stop
#
# A walk, e.g.: start; key Tab Tab Tab Tab Down Return (a review opens);
# key ctrl+e (its editor); type 12.50; key Return; key Escape ctrl+2
# (the records table); key ctrl+comma (Settings); stop.
#
# --first-run starts over an empty library with a new profile (the first-run
# screen; the add panel takes a typed path). State lives in $VELBRO_WALK
# (default /tmp/velbro-orca-walk), Orca's whole log in its orca.log; the
# display is :$DISPLAY_NUMBER (default 95), SCREEN pixels (default 1920x1080). WAIT is the least time given to
# Orca after each key (default 1.2 seconds; see settle). Needs Debian's orca,
# at-spi2-core, dbus-x11, openbox, xvfb and xdotool (imagemagick for
# shots); build/ must hold velbro and velbro_fixture_library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=${VELBRO_WALK:-/tmp/velbro-orca-walk}
display=":${DISPLAY_NUMBER:-95}"
wait=${WAIT:-1.2}
log=$state/orca.log
mark=$state/mark

load() {
  [ -f "$state/env" ] || { echo "orca_walk.sh: not started" >&2; exit 1; }
  # shellcheck disable=SC1091
  . "$state/env"
  export DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# What Orca said since the mark, one utterance a line; moves the mark.
said() {
  local from=0 now
  [ -f "$mark" ] && from=$(cat "$mark")
  now=$(wc -l <"$log")
  sed -n "$((from + 1)),${now}p" "$log" | grep -a "SPEECH OUTPUT: '" |
    sed -e "s/^.*SPEECH OUTPUT: '\(.*\)'\( voice=[a-z]*\)\? \?\[\?{.*$/  » \1/" -e '/^  » $/d' || true
  echo "$now" >"$mark"
}

# Waits WAIT seconds, then until Orca's log stood still for a second (at
# most ten seconds more): Orca speaks a second or more after a key while
# the application answers its questions.
settle() {
  sleep "$wait"
  local before after tries=0
  before=$(wc -l <"$log")
  while [ $tries -lt 10 ]; do
    sleep 1
    after=$(wc -l <"$log")
    [ "$after" = "$before" ] && return
    before=$after
    tries=$((tries + 1))
  done
}

# Presses a key as xdotool names it, holding its modifiers down a moment
# first: Qt's menu bar missed Alt+F sent in one go.
press() {
  local key=$1 modifier
  local -a modifiers=()
  while [[ $key == *+?* ]]; do
    modifiers+=("${key%%+*}")
    key=${key#*+}
  done
  for modifier in "${modifiers[@]}"; do xdotool keydown "$modifier"; done
  [ ${#modifiers[@]} -gt 0 ] && sleep 0.15
  xdotool key "$key"
  for modifier in "${modifiers[@]}"; do xdotool keyup "$modifier"; done
}

start() {
  local first_run=0
  while [ $# -gt 0 ]; do
    case $1 in
      --first-run) first_run=1 ;;
      --) shift; break ;;
      *) echo "orca_walk.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
  done
  [ -f "$state/env" ] && { echo "orca_walk.sh: already started (stop first)" >&2; exit 1; }
  local velbro=$root/build/src/app/velbro tool=$root/build/bench/velbro_fixture_library
  [ -x "$velbro" ] && [ -x "$tool" ] || { echo "orca_walk.sh: build velbro and velbro_fixture_library first" >&2; exit 1; }
  rm -rf "$state"
  mkdir -p "$state"/{config/Velbro,data,cache,runtime,prefs}
  chmod 700 "$state/runtime"

  local library=$state/library
  if [ "$first_run" -eq 1 ]; then
    mkdir -p "$library"
  else
    printf '[General]\nonboarded=true\n' >"$state/config/Velbro/Velbro.ini"
    local fixture=$root/build/fixture-library
    if [ ! -f "$fixture/velbro.sqlite" ] || [ "$tool" -nt "$fixture/velbro.sqlite" ]; then
      rm -rf "$fixture"
      "$tool" "$fixture" >/dev/null
    fi
    cp -a "$fixture" "$library"
    "$tool" --rebase "$fixture" "$library"
  fi

  Xvfb "$display" -screen 0 "${SCREEN:-1920x1080}x24" -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  export DISPLAY=$display
  local tries=0
  until xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "orca_walk.sh: no X server on $display" >&2; exit 1; }
    sleep 0.1
  done
  export XDG_CONFIG_HOME=$state/config XDG_DATA_HOME=$state/data XDG_CACHE_HOME=$state/cache \
    XDG_RUNTIME_DIR=$state/runtime
  eval "$(dbus-launch --sh-syntax)"
  echo "$DBUS_SESSION_BUS_PID" >"$state/dbus.pid"
  {
    echo "DISPLAY=$display"
    echo "DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
  } >"$state/env"
  openbox >"$state/openbox.log" 2>&1 &
  echo $! >"$state/openbox.pid"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$state/atspi.log" 2>&1 &
  echo $! >"$state/atspi.pid"
  sleep 1
  # Orca's own settings: speech on, key echo off so that the log holds
  # what the application made it say, not the names of the keys pressed;
  # the speech server is none (see below).
  cat >"$state/prefs/user-settings.conf" <<'EOF'
{
    "general": {"enableSpeech": true, "enableEchoByCharacter": false, "enableKeyEcho": false,
                "enableEchoByWord": false, "firstStart": false, "enableTutorialMessages": true,
                "speechServerFactory": "none", "verbalizePunctuationStyle": 1},
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "keybindings": {}, "pronunciations": {}
}
EOF
  # Orca writes its debug log through a buffer it never flushes: opened
  # line by line here, each utterance is in the log as it is spoken. No
  # synthesizer: speech-dispatcher without a sound card held Orca up at its
  # first utterance, and Orca logs each one before handing it on.
  /usr/bin/python3 - "$log" "$state/prefs" >"$state/orca.out" 2>&1 <<'EOF' &
import builtins, runpy, sys
log, prefs = sys.argv[1], sys.argv[2]
plain = builtins.open
def lined(file, mode="r", buffering=-1, *args, **kwargs):
    if file == log and "w" in mode:
        buffering = 1
    return plain(file, mode, buffering, *args, **kwargs)
builtins.open = lined
import orca.settings
orca.settings.speechFactoryModules = []
sys.argv = ["orca", "--replace", "-u", prefs, "--debug-file", log]
runpy.run_path("/usr/bin/orca", run_name="__main__")
EOF
  echo $! >"$state/orca.pid"
  tries=0
  until [ -f "$log" ] && grep -aq "ORCA: Initialized" "$log"; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && { echo "orca_walk.sh: Orca did not start (see $state/orca.out)" >&2; exit 1; }
    sleep 0.1
  done
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 VELBRO_LIBRARY_DIRECTORY="$library" \
    "$velbro" "$@" >"$state/velbro.log" 2>&1 &
  echo $! >"$state/velbro.pid"
  sleep 4
  echo "Velbro under Orca on $display; state in $state"
  said
}

stop() {
  local name pid speechd=$state/runtime/speech-dispatcher/pid/speech-dispatcher.pid
  for name in velbro orca atspi openbox dbus xvfb; do
    [ -f "$state/$name.pid" ] || continue
    pid=$(cat "$state/$name.pid")
    kill "$pid" 2>/dev/null || true
    # Orca may not end on a plain TERM while its speech server hangs.
    if [ "$name" = orca ]; then
      sleep 1
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$state/$name.pid"
  done
  # The speech server Orca had started for this session; the AT-SPI bus and
  # registry end with the D-Bus session.
  if [ -f "$speechd" ]; then
    kill -9 "$(cat "$speechd")" 2>/dev/null || true
    rm -f "$speechd"
  fi
  rm -f "$state/env"
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  start) start "$@" ;;
  stop) stop ;;
  key)
    load
    for key in "$@"; do
      echo "[$key]"
      press "$key"
      settle
      said
    done
    ;;
  type)
    load
    xdotool type --delay 60 "$*"
    settle
    said
    ;;
  said) load; said ;;
  where)
    load
    grep -a "ORCA: Changing locusOfFocus" "$log" | tail -1
    ;;
  shot)
    load
    # The screen as the server holds it. Not xwd -root: it reads a window
    # lying wholly over another window of the same program (Settings over
    # the workspace) through the lower one, and shows it black.
    import -window root "${1:?FILE.png}"
    echo "$1"
    ;;
  *) sed -n '9,17p' "$0" >&2; exit 2 ;;
esac
