#!/usr/bin/env bash
# The real program playing through an input plug-in, on a real X server
# (Xvfb) and a real sound server (a private PulseAudio with a null sink,
# recorded from its monitor):
#
#   1. a first start loads every plug-in of Codex/Plugins and remembers it in
#      Config.Ini; a stored playlist of an .mp2 (440 Hz) and an .mp3 (880 Hz)
#      in Order mode plays both, the .mp2 through in_mpeg.so;
#   2. started again with a longer .mp2, stopped with the stop button while
#      it plays, the plug-in is unloaded in the configuration window, opened
#      from the main menu, and the wheel turned over the main window: the
#      program lives on, takes the wheel (the volume is written) and ends
#      normally on SIGTERM;
#   3. started again: the .mp2 entry is passed over as unplayable and only
#      the .mp3 is heard, through the engine.
#
#   plugins-end-to-end.sh CADENZO PROBE
#
# CADENZO is the built program (Codex/ with Codex/Plugins/in_mpeg.so beside
# it), PROBE the sound-server test's helper (tone maker and recording
# analyser). Exits 77 (skipped) when a tool or the program is missing.
set -euo pipefail

cadenzo=$1
probe=$2
codex="$(cd "$(dirname "$cadenzo")" && pwd)/Codex"
here="$(cd "$(dirname "$0")" && pwd)"

readonly TONE_SECONDS=1.5
readonly DEADLINE=60

for tool in Xvfb xwininfo xprop xdotool pulseaudio pactl parec ffmpeg lame; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
if [ ! -x "$cadenzo" ] || [ ! -e "$codex/Plugins/in_mpeg.so" ]; then
  echo "skipped: the program or in_mpeg.so has not been built"
  exit 77
fi

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-plugins-e2e-XXXXXX")
failures=0
pid=

cleanup() {
  local status=$?
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  session_cleanup
  if [ "$status" -ne 0 ] && [ -s "$work/program.log" ]; then
    tail -n 30 "$work/program.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
media="$work/media"
mkdir -p "$media"
"$probe" tone "$media/low.wav" "$TONE_SECONDS" 440 0.5 0.5
"$probe" tone "$media/high.wav" "$TONE_SECONDS" 880 0.5 0.5
ffmpeg -v error -y -i "$media/low.wav" -c:a mp2 -b:a 192k "$media/low.mp2"
lame --quiet -b 192 "$media/high.wav" "$media/high.mp3"
"$probe" tone "$media/long.wav" 30 440 0.5 0.5
ffmpeg -v error -y -i "$media/long.wav" -c:a mp2 -b:a 192k "$media/long.mp2"

# A portable copy of the program: its settings live beside it.
folder="$work/program"
mkdir -p "$folder/PlayList"
cp "$cadenzo" "$folder/cadenzo"
ln -s "$codex" "$folder/Codex"
printf '[Form]\r\nTop=100\r\nLeft=200\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=2\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=100\r\n' \
  >"$folder/Config.Ini"
store_playlist() {
  printf '%s\r\n' "$@" >"$folder/PlayList/PL.lst"
}
store_playlist "LOW|Test Tones|$media/low.mp2" "HIGH|Test Tones|$media/high.mp3"

start_program() {
  env -u SDL_AUDIODRIVER "$folder/cadenzo" >>"$work/program.log" 2>&1 </dev/null &
  pid=$!
}

# Ends the program with SIGTERM; its exit status is in $status.
terminate() {
  status=
  kill -TERM "$pid" 2>/dev/null || true
  if ! wait_for "$DEADLINE" has_ended "$pid"; then
    fail "the program did not end within ${DEADLINE}s of SIGTERM"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  status=0
  wait "$pid" 2>/dev/null || status=$?
  pid=
}

# The id of process $pid's mapped top-level window of size $1 x $2.
window_of_size() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ / { print $1 }'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid" || continue
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' &&
      xwininfo -id "$id" | grep -q "Width: $1\$" && xwininfo -id "$id" | grep -q "Height: $2\$"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
main_window_shown() { window_of_size 255 92 >/dev/null; }
config_window_shown() { window_of_size 582 338 >/dev/null; }

ini_value() { # file section key
  tr -d '\r' <"$1" | awk -v section="[$2]" -v key="$3" '
    /^\[.*\]$/ { current = $0; next }
    current == section && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }'
}
plugins_count_is() { [ "$(ini_value "$folder/Config.Ini" Plugins Count)" = "$1" ]; }

recording_complete() { # raw-file seconds frequencies...
  "$probe" sequence "$@" >"$work/sequence.txt" 2>&1 || { sleep 0.4 && return 1; }
}
expect_recording() {
  if ! wait_for "$DEADLINE" recording_complete "$@"; then
    fail "the recording is not the tones ${*:3} of ${2}s each"
    cat "$work/sequence.txt" >&2
    return 1
  fi
  cat "$work/sequence.txt"
}

echo "== a first start loads in_mpeg.so and plays the .mp2 through it"
recorder_start "$work/first.raw"
start_program
wait_for "$DEADLINE" main_window_shown || fail "the main window was not shown"
expect_recording "$work/first.raw" "$TONE_SECONDS" 440 880 || true
recorder_stop
[ "$(ini_value "$folder/Config.Ini" Plugins Plugin1)" = in_mpeg.so ] ||
  fail "Config.Ini does not name in_mpeg.so: $(tr -d '\r' <"$folder/Config.Ini")"
plugins_count_is 1 || fail "Config.Ini: [Plugins] Count is not 1"

terminate

echo "== stopped, then unloaded in the configuration window, then the wheel"
store_playlist "LONG|Test Tones|$media/long.mp2"
recorder_start "$work/stopped.raw"
start_program
wait_for "$DEADLINE" main_window_shown || fail "the main window was not shown"
main=$(window_of_size 255 92)
sink_inputs() { pactl list short sink-inputs 2>/dev/null | wc -l; }
heard_playing() { [ "$(sink_inputs)" -gt 0 ]; }
output_closed() { [ "$(sink_inputs)" -eq 0 ]; }
wait_for "$DEADLINE" heard_playing || fail "the long .mp2 did not start"
xdotool mousemove --window "$main" 241 52 click 1 # the stop button
# Stopped, the engine closes its idle output.
wait_for "$DEADLINE" output_closed || fail "the stop button did not stop the .mp2"
recorder_stop
# The main menu: 打开文件, 文件关联, 插件设置.
xdotool mousemove --window "$main" 60 30 click 3
sleep 0.5
xdotool key Down Down Down Return
if wait_for "$DEADLINE" config_window_shown; then
  config=$(window_of_size 582 338)
  # Row 1 of the loaded plug-ins' grid (below its header row), then Unload.
  xdotool mousemove --window "$config" 190 160 click 1
  sleep 0.3
  xdotool mousemove --window "$config" 261 315 click 1
  wait_for "$DEADLINE" plugins_count_is 0 || fail "unloading did not reach Config.Ini"
else
  fail "the configuration window was not shown"
fi
# A wheel turn toward the user over the main window: the volume goes down
# from 100 and is written at once.
volume_lowered() { [ "$(ini_value "$folder/Config.Ini" Volume 'Media Player')" = 98 ]; }
xdotool mousemove --window "$main" 60 30 click 5
wait_for "$DEADLINE" volume_lowered ||
  fail "the wheel did not reach the volume: $(ini_value "$folder/Config.Ini" Volume 'Media Player')"
if has_ended "$pid"; then
  fail "the program ended after the wheel turn"
fi
main_window_shown || fail "the main window is gone after the wheel turn"
terminate
[ "$status" = 0 ] || fail "the program ended with status $status after the wheel turn"
store_playlist "LOW|Test Tones|$media/low.mp2" "HIGH|Test Tones|$media/high.mp3"

echo "== started again: the .mp2 is passed over, the .mp3 plays through the engine"
recorder_start "$work/second.raw"
start_program
wait_for "$DEADLINE" main_window_shown || fail "the main window was not shown"
expect_recording "$work/second.raw" "$TONE_SECONDS" 880 || true
recorder_stop
terminate
plugins_count_is 0 || fail "Config.Ini: [Plugins] Count is no longer 0"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
