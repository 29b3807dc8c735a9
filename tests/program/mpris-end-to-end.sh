#!/usr/bin/env bash
# The real program driven as the desktop drives it: media keys and sound
# applets talk to it on the session bus (a private one from dbus-run-session),
# here through gdbus and dbus-send, on a real X server (Xvfb, with a tray
# host) and a real sound server (a private PulseAudio with a null sink,
# recorded from its monitor):
#
#   1. each method and property of both interfaces against a stored playlist
#      of two tones: PlayPause, Pause and Play toggle what the sink hears,
#      Seek and SetPosition move the position, Next and Previous move the
#      current entry and the playing marker of the playlist window, Volume
#      0.5 sets the volume bar to 50 and Config.Ini, LoopStatus "Track"
#      checks "单曲循环" in the main menu and in the tray menu, Shuffle, Stop,
#      OpenUri of an ID3v2-tagged file and its Metadata, a refused URI,
#      Raise out of the tray, a second instance with a file that changes
#      nothing, and Quit, which stores the settings and PL.lst as a close
#      does; a listening client sees PropertiesChanged throughout;
#   2. the program without a session bus plays all the same and says so
#      once on stderr.
#
#   mpris-end-to-end.sh CADENZO FIXTURES ARTIFACTS
#
# CADENZO is the built program (Codex/ beside it), FIXTURES the media
# fixtures folder (cbr128-tags.mp3), ARTIFACTS the folder for screenshots.
# Runs itself again under dbus-run-session. Exits 77 (skipped) when a tool
# or the program is missing.
set -euo pipefail

if [ -z "${CADENZO_PRIVATE_BUS:-}" ]; then
  if ! command -v dbus-run-session >/dev/null; then
    echo "skipped: dbus-run-session is not installed"
    exit 77
  fi
  exec env CADENZO_PRIVATE_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

cadenzo=$1
fixtures=$2
artifacts=$3
here="$(cd "$(dirname "$0")" && pwd)"

readonly TONE_SECONDS=150 # far longer than the whole first part, so no tone ends by itself
readonly DEADLINE=60

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
skip_unless_ready "$cadenzo" Xvfb xwininfo xprop xdotool import convert pulseaudio pactl parec sox gdbus dbus-send trayer
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-mpris-XXXXXX")
tray_pid=
monitor_pid=
cleanup() {
  [ -z "$monitor_pid" ] || kill "$monitor_pid" 2>/dev/null || true
  [ -z "$tray_pid" ] || kill "$tray_pid" 2>/dev/null || true
  end_test_session "$work" "$work"/*/program.log
}
trap cleanup EXIT

# The bus dbus-run-session made for this run; everything else of the user's
# session is dropped.
bus=${DBUS_SESSION_BUS_ADDRESS:?dbus-run-session gave no bus}
session_isolate "$work"
export DBUS_SESSION_BUS_ADDRESS=$bus
xvfb_start "$work"
pulse_start "$work"
mkdir -p "$artifacts" "$work/media"
media="$work/media"
sox -n -r 44100 -c 2 -b 16 "$media/low.wav" synth "$TONE_SECONDS" sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$media/high.wav" synth "$TONE_SECONDS" sine 880 vol 0.5
cp "$fixtures/cbr128-tags.mp3" "$media/tagged.mp3"

# Bare Xvfb has no tray; a tray host gives the program its tray menu.
trayer --edge top --align left --widthtype pixel --width 60 --height 24 \
  --SetDockType false --SetPartialStrut false >"$work/tray.log" 2>&1 </dev/null &
tray_pid=$!
_tray_up() { xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")'; }
wait_for "$DEADLINE" _tray_up || { echo "the tray host did not come up" >&2; exit 1; }

# ---- the bus ------------------------------------------------------------------

readonly NAME=org.mpris.MediaPlayer2.cadenzo
readonly OBJECT=/org/mpris/MediaPlayer2
readonly PLAYER=org.mpris.MediaPlayer2.Player

on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$NAME" 2>/dev/null | grep -q 'boolean true'
}
# Calls method $1 (Interface.Method) with the gdbus arguments that follow.
call() { gdbus call --session --dest "$NAME" --object-path "$OBJECT" --method "$@"; }
player() { call "$PLAYER.$1" "${@:2}" >/dev/null; }
# Property $2 of interface $1 as gdbus prints it: (<'Playing'>,)
get() { call org.freedesktop.DBus.Properties.Get "$1" "$2"; }
set_property() { call org.freedesktop.DBus.Properties.Set "$PLAYER" "$1" "$2" >/dev/null; }
status_is() { [ "$(get "$PLAYER" PlaybackStatus)" = "(<'$1'>,)" ]; }
position_us() { get "$PLAYER" Position | sed -E 's/^\(<int64 (-?[0-9]+)>,\)$/\1/'; }
track_id() { get "$PLAYER" Metadata | sed -nE "s|.*'mpris:trackid': <objectpath '([^']+)'>.*|\1|p"; }
# The file name of the current entry, from its xesam:url.
track_file() { get "$PLAYER" Metadata | sed -nE "s|.*'xesam:url': <'file://[^']*/([^'/]+)'>.*|\1|p"; }
track_file_is() { [ "$(track_file)" = "$1" ]; }
position_past() { (($(position_us) >= $1)); }

expect_property() { # interface property expected-output
  local got
  got=$(get "$1" "$2") || true
  [ "$got" = "$3" ] || fail "$2 is $got, expected $3"
}

# A client listening to the player's announcements, as a sound applet does.
gdbus monitor --session --dest "$NAME" --object-path "$OBJECT" >"$work/monitor.log" 2>&1 &
monitor_pid=$!
# True once the listener has seen property $1 change to $2 (as gdbus prints
# it) after line $3 of its log.
announced() {
  tail -n +"$(($3 + 1))" "$work/monitor.log" |
    grep 'PropertiesChanged' | grep -q -F "'$1': $2"
}
monitor_mark() { wc -l <"$work/monitor.log"; }
expect_announced() { # property value mark
  wait_for "$DEADLINE" announced "$@" || fail "no PropertiesChanged with $1 = $2"
}

# ---- what the sink hears --------------------------------------------------------

# The RMS level (0..1) of the last 0.3 s of the recording $recording, cut
# at a frame.
recording=
level_now() {
  local file=$recording bytes=52920 size
  size=$(stat -c %s "$file")
  ((size >= bytes)) || { echo 0; return; }
  tail -c +$(((size - bytes) / 4 * 4 + 1)) "$file" | head -c "$bytes" |
    sox -t raw -r 44100 -e signed -b 16 -c 2 - -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}
heard() { awk -v level="$(level_now)" 'BEGIN { exit !(level > 0.05) }'; }
silent() { awk -v level="$(level_now)" 'BEGIN { exit !(level < 0.001) }'; }
expect_heard() { wait_for "$DEADLINE" heard || fail "$1: the sink hears nothing (level $(level_now))"; }
expect_silent() { wait_for "$DEADLINE" silent || fail "$1: the sink still hears something (level $(level_now))"; }

# ---- what the windows show --------------------------------------------------------

window_id() { windows_of "$1" | awk -v size="$2" '$2 " " $3 == size { print $1; exit }'; }
has_window() { [ -n "$(window_id "$1" "$2")" ]; }
lacks_window() { [ -z "$(window_id "$1" "$2")" ]; }

# The y (window pixels) of the playing marker, the green triangle in the
# first column of the playlist window; empty when no row shows it.
marker_y() {
  local list
  list=$(window_id "$1" "255 375") || return 1
  import -window "$list" -crop 30x375+0+0 +repage "$work/markers.png"
  convert "$work/markers.png" -depth 8 txt:- | awk -F'[,: ()]+' '
    NR > 1 && $4 > 150 && $3 < 140 && $5 < 160 { sum += $2; n++ }
    END { if (n > 0) printf "%d\n", sum / n }'
}

# The share (0..100) of the volume bar that is filled: its middle line,
# at 172..220 x 79 in the main window.
volume_bar_percent() {
  local main
  main=$(window_id "$1" "255 92") || return 1
  import -window "$main" -crop 49x1+172+79 +repage "$work/volume.png"
  convert "$work/volume.png" -depth 8 txt:- | awk -F'[,: ()]+' '
    NR > 1 { m = $3 > $4 ? $3 : $4; m = m > $5 ? m : $5; if (m > 100) filled++ }
    END { printf "%d\n", filled * 100 / 49 + 0.5 }'
}

# Which of the five play-mode items of the submenu image $1 is checked
# (0 Single ... 4 Random): the row of the light grey marks in its left
# strip, the check mark, or the frame around a checked item's icon (the
# blue border and the highlighted row are not light in every channel).
checked_row() {
  local height
  height=$(identify -format '%h' "$1")
  convert "$1" -crop 20x"$height"+2+0 +repage -depth 8 txt:- | awk -F'[,: ()]+' -v h="$height" '
    NR > 1 { m = $3 < $4 ? $3 : $4; m = m < $5 ? m : $5; if (m > 150) { sum += $2; n++ } }
    END { if (n > 0) printf "%d\n", (sum / n) * 5 / h; else print "none" }'
}

# Opens the play-mode submenu by keys after a right-click on $2 (window id)
# at $3 with $4 Down presses, captures it as $artifacts/$5.png and prints
# its checked row; closes the menus again.
menu_checked_row() {
  local pid=$1 target=$2 at=$3 downs=$4 name=$5 before submenu
  windows_of "$pid" >"$work/before-menu.txt"
  xdotool mousemove --window "$target" ${at% *} ${at#* } click 3
  _menu_open() { [ "$(windows_of "$pid" | grep -v -c -F -f "$work/before-menu.txt")" -ge "$1" ]; }
  wait_for "$DEADLINE" _menu_open 1 || { echo "no menu"; return; }
  # shellcheck disable=SC2046 # one word per key
  xdotool key $(printf 'Down %.0s' $(seq "$downs")) Right
  wait_for "$DEADLINE" _menu_open 2 || { xdotool key Escape; echo "no submenu"; return; }
  # The submenu is the newer, smaller of the two: five rows.
  submenu=$(windows_of "$pid" | grep -v -F -f "$work/before-menu.txt" | sort -k3,3n | head -n 1 | cut -d' ' -f1)
  import -window "$submenu" "$artifacts/$name.png"
  xdotool key Escape Escape
  _menu_closed() { ! _menu_open 1; }
  wait_for "$DEADLINE" _menu_closed || true
  checked_row "$artifacts/$name.png"
}
# PM_Main: 打开文件, 文件关联, 插件设置, 标签编码, 回放增益, 播放设置 (six Downs);
# PM_Tray: 停止, 暂停, 上一首, 下一首, 随机, 播放设置 (six).
main_menu_mode() { menu_checked_row "$1" "$(window_id "$1" "255 92")" "60 30" 6 "$2-main-menu"; }
tray_icon() { xwininfo -root -tree | awk '/"cadenzo": \("cadenzo" "cadenzo"\) +22x22/ { print $1; exit }'; }
tray_menu_mode() { menu_checked_row "$1" "$(tray_icon)" "10 10" 6 "$2-tray-menu"; }

ini_value() { # file section key
  tr -d '\r' <"$1" | awk -v section="[$2]" -v key="$3" '
    /^\[.*\]$/ { current = $0; next }
    current == section && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }'
}
expect_ini() { # section key value
  local got
  got=$(ini_value "$folder/Config.Ini" "$1" "$2")
  [ "$got" = "$3" ] || fail "Config.Ini: [$1] $2 is '$got', expected '$3'"
}

# ---- 1. every method and property ---------------------------------------------
echo "== a stored playlist of two tones, driven on the bus"
session="$work/first"
folder="$session/program"
make_program_folder "$folder" "$cadenzo"
mkdir -p "$folder/PlayList"
printf '[Form]\r\nTop=100\r\nLeft=200\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=2\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=100\r\n' \
  >"$folder/Config.Ini"
printf '%s\r\n' "LOW|Test Tones|$media/low.wav" "HIGH|Test Tones|$media/high.wav" >"$folder/PlayList/PL.lst"
cp "$folder/PlayList/PL.lst" "$work/stored.lst"
recording="$session/recorded.raw"
recorder_start "$recording"
start_program "$folder" "$session"
pid=$program_pid
wait_for "$DEADLINE" has_window "$pid" "255 92" || fail "the main window was not shown"
wait_for "$DEADLINE" has_window "$pid" "255 375" || fail "the playlist window was not shown"
wait_for "$DEADLINE" on_bus || { fail "$NAME did not appear on the bus"; exit 1; }
expect_heard "at start-up"

echo "-- the root interface"
expect_property org.mpris.MediaPlayer2 Identity "(<'Cadenzo'>,)"
expect_property org.mpris.MediaPlayer2 DesktopEntry "(<'cadenzo'>,)"
expect_property org.mpris.MediaPlayer2 CanQuit "(<true>,)"
expect_property org.mpris.MediaPlayer2 CanRaise "(<true>,)"
expect_property org.mpris.MediaPlayer2 SupportedUriSchemes "(<['file']>,)"

echo "-- PlayPause, Pause, Play"
expect_property "$PLAYER" PlaybackStatus "(<'Playing'>,)"
# Far enough into the tone that a restart from its beginning would show.
wait_for "$DEADLINE" position_past 600000 || fail "the position never passed 0.6 s (now $(position_us)us)"
mark=$(monitor_mark)
player PlayPause
expect_silent "PlayPause while playing"
expect_property "$PLAYER" PlaybackStatus "(<'Paused'>,)"
expect_announced PlaybackStatus "<'Paused'>" "$mark"
player Pause # paused: stays paused
expect_property "$PLAYER" PlaybackStatus "(<'Paused'>,)"
paused_at=$(position_us)
player Play # paused: resumes where it was
expect_heard "Play while paused"
resumed_at=$(position_us)
((resumed_at >= paused_at)) || fail "Play while paused started afresh: ${paused_at}us, then ${resumed_at}us"
((paused_at >= 600000)) || fail "the position before the pause was only ${paused_at}us"
player Play # playing: nothing
((resumed_at <= $(position_us))) || fail "Play while playing started afresh"
player PlayPause
expect_silent "PlayPause"
player PlayPause
expect_heard "PlayPause while paused"

echo "-- Seek and SetPosition"
before=$(position_us)
dbus-send --session --print-reply --dest="$NAME" "$OBJECT" "$PLAYER.Seek" int64:10000000 >/dev/null
after=$(position_us)
((after >= before + 9500000)) || fail "Seek by 10 s moved from ${before}us to ${after}us"
low_id=$(track_id)
dbus-send --session --print-reply --dest="$NAME" "$OBJECT" "$PLAYER.SetPosition" \
  "objpath:$low_id" int64:2000000 >/dev/null
after=$(position_us)
((after >= 2000000 && after < 4000000)) || fail "SetPosition to 2 s gave ${after}us"
dbus-send --session --print-reply --dest="$NAME" "$OBJECT" "$PLAYER.SetPosition" \
  objpath:/org/mpris/MediaPlayer2/TrackList/NoTrack int64:20000000 >/dev/null
after=$(position_us)
((after < 6000000)) || fail "SetPosition of no track moved playback to ${after}us"

echo "-- Next and Previous"
first_marker=$(marker_y "$pid")
[ -n "$first_marker" ] || fail "no row shows the playing marker"
player Next
track_file_is high.wav || fail "Next: the current entry is $(track_file), not high.wav"
[ "$(track_id)" != "$low_id" ] || fail "Next: the next entry has the id of the one before"
expect_heard "after Next"
# The id of the entry played before names no current track now (asked once
# the position bar would take a seek).
wait_for "$DEADLINE" position_past 1200000 || fail "after Next the position never passed 1.2 s"
dbus-send --session --print-reply --dest="$NAME" "$OBJECT" "$PLAYER.SetPosition" \
  "objpath:$low_id" int64:20000000 >/dev/null
after=$(position_us)
((after < 6000000)) || fail "SetPosition with the previous entry's id moved playback to ${after}us"
_marker_moved() { local y; y=$(marker_y "$pid"); [ -n "$y" ] && ((y > first_marker + 10 && y < first_marker + 30)); }
wait_for "$DEADLINE" _marker_moved ||
  fail "Next: the playing marker did not move one row down from y=$first_marker (now $(marker_y "$pid"))"
player Previous
track_file_is low.wav || fail "Previous: the current entry is $(track_file), not low.wav"
_marker_back() { [ "$(marker_y "$pid")" = "$first_marker" ]; }
wait_for "$DEADLINE" _marker_back || fail "Previous: the playing marker is not back on the first row"
player Next
import -window root "$artifacts/mpris-after-next-screen.png"

echo "-- Volume"
[ "$(volume_bar_percent "$pid")" = 100 ] || fail "the volume bar does not start full: $(volume_bar_percent "$pid")%"
mark=$(monitor_mark)
set_property Volume "<0.5>"
_bar_half() { [ "$(volume_bar_percent "$pid")" -ge 47 ] && [ "$(volume_bar_percent "$pid")" -le 53 ]; }
wait_for "$DEADLINE" _bar_half || fail "Volume 0.5: the volume bar shows $(volume_bar_percent "$pid")%"
expect_ini Volume "Media Player" 50
expect_property "$PLAYER" Volume "(<0.5>,)"
expect_announced Volume "<0.5>" "$mark"
import -window root "$artifacts/mpris-volume-half-screen.png"

echo "-- LoopStatus and Shuffle"
expect_property "$PLAYER" LoopStatus "(<'None'>,)"
[ "$(main_menu_mode "$pid" mpris-order)" = 2 ] || fail "the main menu does not check 顺序播放 at first"
[ "$(tray_menu_mode "$pid" mpris-order)" = 2 ] || fail "the tray menu does not check 顺序播放 at first"
mark=$(monitor_mark)
set_property LoopStatus "<'Track'>"
expect_property "$PLAYER" LoopStatus "(<'Track'>,)"
expect_announced LoopStatus "<'Track'>" "$mark"
expect_ini Setting PlayMode 1
row=$(main_menu_mode "$pid" mpris-track)
[ "$row" = 1 ] || fail "LoopStatus Track: the main menu checks row $row, not 单曲循环"
row=$(tray_menu_mode "$pid" mpris-track)
[ "$row" = 1 ] || fail "LoopStatus Track: the tray menu checks row $row, not 单曲循环"
mark=$(monitor_mark)
set_property Shuffle "<true>"
expect_property "$PLAYER" LoopStatus "(<'Playlist'>,)"
expect_announced Shuffle "<true>" "$mark"
expect_ini Setting PlayMode 4
set_property Shuffle "<false>"
expect_property "$PLAYER" Shuffle "(<false>,)"
expect_ini Setting PlayMode 3
[ "$(main_menu_mode "$pid" mpris-cycle)" = 3 ] || fail "Shuffle off: the main menu does not check 循环播放"

echo "-- Stop, and PlayPause from stopped"
file=$(track_file)
mark=$(monitor_mark)
player Stop
expect_silent "Stop"
expect_property "$PLAYER" PlaybackStatus "(<'Stopped'>,)"
expect_announced PlaybackStatus "<'Stopped'>" "$mark"
player PlayPause
expect_heard "PlayPause while stopped"
track_file_is "$file" || fail "PlayPause while stopped played $(track_file), not the current $file"

echo "-- OpenUri and Metadata"
# Order: the tagged file is short, and once it has played the list ends on it.
set_property LoopStatus "<'None'>"
expect_ini Setting PlayMode 2
if call "$PLAYER.OpenUri" "http://example.org/tone.mp3" >"$work/refused.txt" 2>&1; then
  fail "OpenUri of an http URI was accepted"
fi
grep -q 'org.freedesktop.DBus.Error.NotSupported' "$work/refused.txt" ||
  fail "OpenUri of an http URI: $(cat "$work/refused.txt")"
track_file_is "$file" || fail "a refused OpenUri changed the current entry"
mark=$(monitor_mark)
player OpenUri "file://$media/tagged.mp3"
track_file_is tagged.mp3 || fail "OpenUri: the current entry is $(track_file), not the appended tagged.mp3"
metadata=$(get "$PLAYER" Metadata)
echo "Metadata: $metadata"
for field in "'xesam:title': <'Cadenzo Tone'>" "'xesam:album': <'Test Sounds'>" \
  "'xesam:artist': <['V1 Artist']>" "'xesam:trackNumber': <3>" \
  "'xesam:url': <'file://$media/tagged.mp3'>" "'mpris:length': <int64 10"; do
  grep -q -F "$field" <<<"$metadata" || fail "Metadata lacks $field"
done
expect_announced Metadata "<{" "$mark"
cmp -s "$folder/PlayList/PL.lst" "$work/stored.lst" || fail "OpenUri rewrote PL.lst at once"

echo "-- Raise"
xdotool mousemove --window "$(window_id "$pid" "255 92")" 221 6 click 1 # "－"
wait_for "$DEADLINE" lacks_window "$pid" "255 92" || fail "－ did not hide the main window into the tray"
call org.mpris.MediaPlayer2.Raise >/dev/null
wait_for "$DEADLINE" has_window "$pid" "255 92" || fail "Raise did not show the main window"
wait_for "$DEADLINE" has_window "$pid" "255 375" || fail "Raise did not show the playlist window"

echo "-- a second instance with a file"
start_program "$folder" "$session" "$media/low.wav"
await_end "$program_pid" 10 || fail "a second instance did not end at once"
track_file_is tagged.mp3 || fail "a second instance moved the current entry to $(track_file)"

echo "-- Quit"
call org.mpris.MediaPlayer2.Quit >/dev/null
if await_end "$pid" "$DEADLINE"; then
  [ "$exit_status" -eq 0 ] || fail "Quit: the program ended with exit code $exit_status"
else
  fail "Quit: the program did not end"
fi
expect_ini Setting "Last Play" 2
expect_ini Setting PlayMode 2
expect_ini Volume "Media Player" 50
printf '%s\r\n' "LOW|Test Tones|$media/low.wav" "HIGH|Test Tones|$media/high.wav" \
  "TAGGED|V1 Artist|$media/tagged.mp3" >"$work/expected.lst"
cmp -s "$folder/PlayList/PL.lst" "$work/expected.lst" ||
  fail "PL.lst after Quit: $(tr -d '\r' <"$folder/PlayList/PL.lst" | tr '\n' ';')"
recorder_stop
on_bus && fail "$NAME is still on the bus after Quit"

# ---- 2. no session bus ------------------------------------------------------------
echo "== no session bus"
session="$work/no-bus"
folder="$session/program"
make_program_folder "$folder" "$cadenzo"
recording="$session/recorded.raw"
recorder_start "$recording"
# As a session without a bus starts it: no address, no bus in the runtime
# folder (start_program gives the program a runtime folder of its own).
# Nor may anything in the program try to start a bus in its place: D-Bus
# would run dbus-launch from the PATH for that.
mkdir -p "$session/bin"
printf '#!/bin/sh\ntouch "%s"\nexit 1\n' "$session/dbus-launch-ran" >"$session/bin/dbus-launch"
chmod +x "$session/bin/dbus-launch"
unset DBUS_SESSION_BUS_ADDRESS
PATH="$session/bin:$PATH" start_program "$folder" "$session" "$media/low.wav"
pid=$program_pid
export DBUS_SESSION_BUS_ADDRESS=$bus
wait_for "$DEADLINE" has_window "$pid" "255 92" || fail "without a bus: the main window was not shown"
wait_for "$DEADLINE" has_window "$pid" "255 375" || fail "without a bus: the playlist window was not shown"
[ ! -e "$session/dbus-launch-ran" ] || fail "without a bus: the program had dbus-launch start a bus"
expect_heard "without a bus"
said=$(grep -c 'no session bus' "$session/program.log" || true)
[ "$said" = 1 ] || fail "without a bus: the program said so $said times: $(cat "$session/program.log")"
sed -n '/no session bus/p' "$session/program.log"
recorder_stop
kill -TERM "$pid"
if await_end "$pid" "$DEADLINE"; then
  [ "$exit_status" -eq 0 ] || fail "without a bus: the program ended with $exit_status after SIGTERM"
else
  fail "without a bus: the program did not end after SIGTERM"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
