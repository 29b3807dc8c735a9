#!/usr/bin/env bash
# The real program, on a real X server (Xvfb) and a real sound server (a
# private PulseAudio with a null sink), ended by SIGTERM while it waits for an
# input plug-in to start. The test plug-in in_hold.so opens its output and
# never writes to it, so the start waits its full sixty checks (about 3 s)
# unless something ends the wait; it logs when it was started and stopped.
# The signal lands inside that wait: the program must end normally (exit
# status 0), its plug-in stopped well before the wait would have run out,
# Config.Ini written with the volume and Last Play it read, and PL.lst whole.
#
#   close-during-wait.sh CADENZO HOLD_PLUGIN
#
# CADENZO is the built program (Codex/ beside it), HOLD_PLUGIN the built
# in_hold.so. Exits 77 (skipped) when a tool, the program or the plug-in is
# missing.
set -euo pipefail

cadenzo=$1
hold_plugin=$2
here="$(cd "$(dirname "$0")" && pwd)"

readonly DEADLINE=60        # seconds, for anything the program should do "soon"
readonly START_WAIT_MS=3000 # sixty checks 50 ms apart
# A signal that only arrived once the wait had run out (a very busy machine)
# proves nothing: the run is repeated.
readonly ATTEMPTS=3

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
skip_unless_ready "$cadenzo" Xvfb pulseaudio pactl
if [ ! -e "$hold_plugin" ]; then
  echo "skipped: in_hold.so has not been built"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-close-wait-XXXXXX")
cleanup() { end_test_session "$work" "$work"/attempt-*/program.log; }
trap cleanup EXIT

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"

media="$work/media"
mkdir -p "$media"
for name in first second third; do
  printf '44100 2 16 3000\n' >"$media/$name.hld" # rate, channels, bits, length in ms
done

# A portable copy whose Codex/ holds the engine and in_hold.so alone.
folder="$work/program"
make_program_folder "$folder" "$cadenzo"
built_codex=$(readlink "$folder/Codex")
rm "$folder/Codex"
mkdir -p "$folder/Codex/Plugins" "$folder/PlayList"
for entry in "$built_codex"/*; do
  [ "$(basename "$entry")" = Plugins ] || ln -s "$entry" "$folder/Codex/"
done
cp "$hold_plugin" "$folder/Codex/Plugins/in_hold.so"

ini_value() { # file section key
  tr -d '\r' <"$1" | awk -v section="[$2]" -v key="$3" '
    /^\[.*\]$/ { current = $0; next }
    current == section && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }'
}

plugin_log=
plugin_started() { grep -q '^play$' "$plugin_log" 2>/dev/null; }

in_wait=0
for attempt in $(seq "$ATTEMPTS"); do
  echo "== attempt $attempt: SIGTERM while the program waits for in_hold.so to start"
  session="$work/attempt-$attempt"
  mkdir -p "$session"
  printf '[Form]\r\nTop=100\r\nLeft=200\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=1\r\nPlayMode=2\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=70\r\n[Plugins]\r\nCount=1\r\nPlugin1=in_hold.so\r\nPluginFirst=0\r\n' \
    >"$folder/Config.Ini"
  printf '%s\r\n' "FIRST|Held|$media/first.hld" "SECOND|Held|$media/second.hld" \
    "THIRD|Held|$media/third.hld" >"$folder/PlayList/PL.lst"
  cp "$folder/PlayList/PL.lst" "$work/expected.lst"
  plugin_log="$session/plugin.log"
  export CADENZO_TEST_PLUGIN_LOG="$plugin_log"

  start_program "$folder" "$session"
  pid=$program_pid
  if ! wait_for "$DEADLINE" plugin_started; then
    fail "the program never started the held-back entry"
    break
  fi
  kill -TERM "$pid"
  if ! await_end "$pid" "$DEADLINE"; then
    fail "the program did not end within ${DEADLINE}s of SIGTERM"
    break
  fi
  if [ "$exit_status" -ne 0 ]; then
    fail "the program ended with status $exit_status, not 0"
    break
  fi
  held=$(awk '$1 == "stop" { print $2; exit }' "$plugin_log")
  if [ -z "$held" ]; then
    fail "the plug-in was never stopped: $(tr '\n' ' ' <"$plugin_log")"
    break
  fi
  if [ "$held" -lt "$START_WAIT_MS" ]; then
    echo "the signal ended the start wait after ${held} ms"
    in_wait=1
    break
  fi
  echo "the signal came only after the start wait had run out (${held} ms)"
done

if [ "$failures" -eq 0 ] && [ "$in_wait" -eq 0 ]; then
  fail "in $ATTEMPTS attempts the signal never arrived inside the start wait"
fi
if [ "$failures" -eq 0 ]; then
  for key in "Setting/Last Play=1" "Volume/Media Player=70" "Setting/PlayMode=2" \
    "Form/Left=200" "Form/Top=100"; do
    want=${key#*=}
    section=${key%%/*}
    name=${key#*/}
    name=${name%%=*}
    got=$(ini_value "$folder/Config.Ini" "$section" "$name")
    [ "$got" = "$want" ] || fail "Config.Ini: [$section] $name is '$got', expected '$want'"
  done
  cmp -s "$folder/PlayList/PL.lst" "$work/expected.lst" ||
    fail "PL.lst is not the playlist whole: $(od -c "$folder/PlayList/PL.lst" | head -n 4)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
