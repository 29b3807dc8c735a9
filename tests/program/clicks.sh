#!/usr/bin/env bash
# Clicks on the real program's controls with real pointer input (xdotool) on
# a real X server (Xvfb), while it plays to a real sound server (a private
# PulseAudio with a null sink, recorded from its monitor):
#
#   1. a press on "静音", a small move that stays inside it and a release:
#      the sink falls silent, and neither window has moved;
#   2. the same press, a move of 30 pixels out of the caption and a
#      release: the windows stay where they were and the sound goes on (a
#      release outside a control is no click);
#   3. the control: a press on the bare background and the same 30-pixel
#      move drag the main window, with the docked playlist window, by 30
#      pixels, so the pointer input of this test can move a window.
#
#   clicks.sh CADENZO
#
# Exits 77 (skipped) when a tool or the program is missing.
set -euo pipefail

cadenzo=$1
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../sound-server/lsan.supp"

readonly DEADLINE=60       # seconds, for anything the program should do "soon"
readonly TONE_SECONDS=150  # longer than the whole test
readonly MAIN_SIZE="255 92"
readonly LIST_SIZE="255 375"
# Client points of the main window: the middle of the caption "静音" (at
# 130, 73, about 26 x 16) and a spot of bare background.
readonly MUTE_CAPTION="142 80"
readonly BACKGROUND_SPOT="135 55"
readonly FAR_MOVE=30

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
skip_unless_ready "$cadenzo" Xvfb xwininfo xprop xdotool pulseaudio pactl parec sox
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-clicks-XXXXXX")
cleanup() { end_test_session "$work" "$work"/*/program.log; }
trap cleanup EXIT

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
mkdir -p "$work/media"
tone="$work/media/tone.wav"
sox -n -r 44100 -c 2 -b 16 "$tone" synth "$TONE_SECONDS" sine 440 vol 0.5

# ---- what the sink hears --------------------------------------------------------

# The RMS level (0..1) of the last 0.3 s of the recording, cut at a frame.
recording="$work/recorded.raw"
level_now() {
  local bytes=52920 size
  size=$(stat -c %s "$recording")
  ((size >= bytes)) || { echo 0; return; }
  tail -c +$(((size - bytes) / 4 * 4 + 1)) "$recording" | head -c "$bytes" |
    sox -t raw -r 44100 -e signed -b 16 -c 2 - -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}
heard() { awk -v level="$(level_now)" 'BEGIN { exit !(level > 0.05) }'; }
silent() { awk -v level="$(level_now)" 'BEGIN { exit !(level < 0.001) }'; }

# ---- the windows ----------------------------------------------------------------

window_line() { windows_of "$1" | awk -v size="$2" '$2 " " $3 == size { print; exit }'; }
has_window() { [ -n "$(window_line "$1" "$2")" ]; }
# "left top" of process $1's window of size $2.
place_of() { window_line "$1" "$2" | awk '{ print $4, $5 }'; }

# Presses the left button at client point $2 of window $1, moves the
# pointer by $3 (dx dy) in two steps and releases it there.
press_move_release() {
  local window=$1 at=$2 dx=${3% *} dy=${3#* }
  xdotool mousemove --window "$window" "${at% *}" "${at#* }" mousedown 1
  xdotool mousemove_relative -- $((dx / 2)) $((dy / 2))
  xdotool mousemove_relative -- $((dx - dx / 2)) $((dy - dy / 2))
  xdotool mouseup 1
}

# A round trip through the program's event loop: a right-click on the
# background opens PM_Main and Escape closes it again. Once it has come and
# gone, the program has handled every input sent before it.
round_trip() {
  local pid=$1 window=$2
  windows_of "$pid" >"$work/before-menu.txt"
  _menu_open() { windows_of "$pid" | grep -q -v -F -f "$work/before-menu.txt"; }
  _menu_closed() { ! _menu_open; }
  xdotool mousemove --window "$window" "${BACKGROUND_SPOT% *}" "${BACKGROUND_SPOT#* }" click 3
  wait_for "$DEADLINE" _menu_open || { fail "a right-click on the background opened no menu"; return; }
  xdotool key Escape
  wait_for "$DEADLINE" _menu_closed || fail "PM_Main did not close on Escape"
}

# True once the recording holds another half second after byte $1.
recorded_past() { (($(stat -c %s "$recording") >= $1 + 88200)); }

# ---- the session ------------------------------------------------------------------
session="$work/clicks"
folder="$session/program"
make_program_folder "$folder" "$cadenzo"
# No welcome popup over the windows, the playlist docked under the main
# window, well away from the screen's edges.
printf '[Form]\r\nTop=300\r\nLeft=400\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=2\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=100\r\n' \
  >"$folder/Config.Ini"
recorder_start "$recording"
start_program "$folder" "$session" "$tone"
pid=$program_pid
wait_for "$DEADLINE" has_window "$pid" "$MAIN_SIZE" || { fail "the main window was not shown"; exit 1; }
wait_for "$DEADLINE" has_window "$pid" "$LIST_SIZE" || { fail "the playlist window was not shown"; exit 1; }
main=$(window_line "$pid" "$MAIN_SIZE" | cut -d' ' -f1)
wait_for "$DEADLINE" heard || { fail "the tone is not heard at start-up (level $(level_now))"; exit 1; }
read -r main_x main_y < <(place_of "$pid" "$MAIN_SIZE")
read -r list_x list_y < <(place_of "$pid" "$LIST_SIZE")
echo "main window at $main_x,$main_y, playlist window at $list_x,$list_y"

expect_places() { # main-place list-place what
  local main_now list_now
  main_now=$(place_of "$pid" "$MAIN_SIZE")
  list_now=$(place_of "$pid" "$LIST_SIZE")
  [ "$main_now" = "$1" ] || fail "$3: the main window is at $main_now, not $1"
  [ "$list_now" = "$2" ] || fail "$3: the playlist window is at $list_now, not $2"
}

echo "== 1. press on 静音, a small move inside it, release"
press_move_release "$main" "$MUTE_CAPTION" "2 1"
wait_for "$DEADLINE" silent || fail "the small-move click on 静音 did not mute (level $(level_now))"
round_trip "$pid" "$main"
expect_places "$main_x $main_y" "$list_x $list_y" "after the small-move click on 静音"

echo "-- a plain click on 静音 brings the sound back"
xdotool mousemove --window "$main" "${MUTE_CAPTION% *}" "${MUTE_CAPTION#* }" click 1
wait_for "$DEADLINE" heard || fail "a second click on 静音 did not unmute (level $(level_now))"

echo "== 2. press on 静音, a ${FAR_MOVE}-pixel move out of it, release"
press_move_release "$main" "$MUTE_CAPTION" "0 -$FAR_MOVE"
round_trip "$pid" "$main"
expect_places "$main_x $main_y" "$list_x $list_y" "after a press on 静音 and a ${FAR_MOVE}-pixel move"
mark=$(stat -c %s "$recording")
wait_for "$DEADLINE" recorded_past "$mark" || fail "the recorder stalled"
heard || fail "a release outside 静音 muted the sound (level $(level_now))"

echo "== 3. the control: the background drags both windows"
press_move_release "$main" "$BACKGROUND_SPOT" "0 -$FAR_MOVE"
_dragged() {
  [ "$(place_of "$pid" "$MAIN_SIZE")" = "$main_x $((main_y - FAR_MOVE))" ] &&
    [ "$(place_of "$pid" "$LIST_SIZE")" = "$list_x $((list_y - FAR_MOVE))" ]
}
wait_for "$DEADLINE" _dragged ||
  fail "a ${FAR_MOVE}-pixel drag of the background left the windows at $(place_of "$pid" "$MAIN_SIZE") and $(place_of "$pid" "$LIST_SIZE")"

kill -TERM "$pid"
if await_end "$pid" "$DEADLINE"; then
  [ "$exit_status" -eq 0 ] || fail "the program ended with exit code $exit_status"
else
  fail "the program did not end within ${DEADLINE}s of SIGTERM"
fi
recorder_stop
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all click checks passed"
