#!/usr/bin/env bash
# Offscreen PNG captures of Velbro's windows over a scratch copy of the
# fixture library, through the application's own snapshot harness.
#
#   scripts/capture.sh [-b BUILD] [-s WxH] OUTPUT [NAME[:ARGS]...]
#
# Every capture runs `velbro --snapshot OUTPUT/NAME.png ARGS` in a fresh
# scratch folder with its own XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
# XDG_RUNTIME_DIR and VELBRO_LIBRARY_DIRECTORY, so it never touches a real
# profile or a running Velbro; the library is a copy of BUILD/fixture-library
# (made by velbro_fixture_library when missing or older than the tool) with
# its paths moved to the copy. The settings say the first run is over. What
# the program writes to standard error goes to OUTPUT/NAME.log (the
# "--layout" lines among it).
#
# Without names, the standard set is taken (see `captures` below). A name
# alone picks one of the set; NAME:ARGS gives a capture of its own, e.g.
#   scripts/capture.sh /tmp/shots default "review:--select german-invoice.pdf"
# Two library names are special: ARGS starting with "@empty" run over an
# empty library, "@blocked" over a library path that is a regular file (the
# start-up failure screen). BUILD defaults to build/, the size to 1360x840.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
size=1360x840
while getopts "b:s:" option; do
  case $option in
    b) build=$(cd "$OPTARG" && pwd) ;;
    s) size=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '4,6p' "$0" >&2; exit 2; }
mkdir -p "$1"
output=$(cd "$1" && pwd)
shift

captures=(
  "default:"
  "history:--sidebar history"
  "templates:--sidebar templates"
  "flow:--flow"
  "table:--table"
  "needs-review:--filter needsReview"
  "dark:--appearance dark"
  "layout:--layout"
  "review:--select german-invoice.pdf"
  "palette:--palette"
  "startup-failure:@blocked"
  "empty:@empty"
  "package:--package"
  "package-empty:@empty --package"
)

velbro=$build/src/app/velbro
tool=$build/bench/velbro_fixture_library
[ -x "$velbro" ] || { echo "capture.sh: $velbro is not built" >&2; exit 1; }
library=$build/fixture-library
if [ ! -f "$library/velbro.sqlite" ] || [ "$tool" -nt "$library/velbro.sqlite" ]; then
  [ -x "$tool" ] || { echo "capture.sh: $tool is not built" >&2; exit 1; }
  rm -rf "$library"
  "$tool" "$library" >/dev/null
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velbro-capture.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# capture NAME ARGS
capture() {
  local name=$1 args=$2 home=$scratch/$1
  mkdir -p "$home/config/Velbro" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  printf '[General]\nonboarded=true\n' >"$home/config/Velbro/Velbro.ini"
  local where=$home/library
  case $args in
    @empty*) mkdir -p "$where"; args=${args#@empty} ;;
    @blocked*) : >"$where"; args=${args#@blocked} ;;
    *)
      cp -a "$library" "$where"
      "$tool" --rebase "$library" "$where"
      ;;
  esac
  local status=0
  # shellcheck disable=SC2086 # ARGS are words
  env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" VELBRO_LIBRARY_DIRECTORY="$where" \
    "$velbro" --snapshot "$output/$name.png" --width "${size%x*}" --height "${size#*x}" $args \
    2>"$output/$name.log" || status=$?
  if [ "$status" -eq 0 ]; then echo "$output/$name.png"; else echo "capture.sh: $name failed ($status)" >&2; fi
  return "$status"
}

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${captures[@]}")
failed=0
for want in "${wanted[@]}"; do
  name=${want%%:*}
  if [[ $want == *:* ]]; then
    args=${want#*:}
  else
    args=
    for c in "${captures[@]}"; do [ "${c%%:*}" = "$name" ] && args=${c#*:}; done
  fi
  capture "$name" "$args" || failed=1
done
exit "$failed"
