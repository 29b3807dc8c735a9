#!/usr/bin/env bash
# ReplayGain heard where a user hears it: the real program on a real X
# server (Xvfb) and a real sound server (a private PulseAudio with a null
# sink, recorded from its monitor), the mode set in Config.Ini before the
# start and then through PM_Main's submenu "回放增益":
#
#   1. one stored playlist in Order mode, played by four starts (ReplayGain
#      off; by track; by album; by album with a pre-amp of -2.0 dB and the
#      no-clip rule off). Each file is a tone of its own pitch, and each
#      tone's level (the middle 0.5 s of 2 s) is compared with the same
#      file's level with ReplayGain off: an untagged MP3, one tagged -6 dB
#      (track only: album mode falls back to it), one tagged -3 dB by track
#      and -9 dB by album, one tagged +10 dB with a track peak of 0.9 (the
#      no-clip rule holds it at 1/0.9, +0.92 dB; without the rule it plays
#      +8 dB with the pre-amp), and two MPEG layer II files played through
#      the input plug-in in_mpeg.so, one tagged -6 dB and one untagged;
#   2. one long tagged tone (-6 dB by track, -12 dB by album) started by
#      track: chosen by album, off and by track again in the menu, the
#      level follows at once and Config.Ini's ReplayGain with it; then the
#      wheel lowers the volume on top of the gain (by 20 on the bar: (0.8)^2,
#      -3.88 dB) and "静音" mutes and unmutes it.
#
# Levels must come within LEVEL_TOLERANCE_DB of what the tags and settings
# say. The MP3s are made by lame without a ReplayGain analysis of its own and
# tagged by ffmpeg (ID3v2.3 TXXX frames; id3v2 keeps one TXXX frame per
# file), the layer II files by ffmpeg and tagged by id3v2.
#
#   replay-gain.sh CADENZO PROBE
#
# CADENZO is the built program (Codex/ with Codex/Plugins/in_mpeg.so beside
# it), PROBE the sound-server test's helper (tone maker and recording
# analyser). Exits 77 (skipped) when a tool or the program is missing.
set -euo pipefail

cadenzo=$1
probe=$2
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../sound-server/lsan.supp"

readonly DEADLINE=60
readonly TONE_SECONDS=2
readonly LONG_TONE_SECONDS=150 # longer than part 2
readonly LEVEL_TOLERANCE_DB=0.5
readonly MAIN_SIZE="255 92"
# Client points of the main window: where a right-click opens PM_Main, and
# the middle of the caption "静音".
readonly MENU_SPOT="60 30"
readonly MUTE_CAPTION="142 80"

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
skip_unless_ready "$cadenzo" Xvfb xwininfo xprop xdotool pulseaudio pactl parec sox lame ffmpeg \
  id3v2
if [ ! -e "$(dirname "$cadenzo")/Codex/Plugins/in_mpeg.so" ]; then
  echo "skipped: in_mpeg.so has not been built"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-replay-gain-XXXXXX")
cleanup() { end_test_session "$work" "$work"/*/program.log; }
trap cleanup EXIT

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
media="$work/media"
mkdir -p "$media"

# ---- the files ----------------------------------------------------------------
tone() { "$probe" tone "$media/$1.wav" "$3" "$2" "$4" "$4" >/dev/null; } # NAME HZ SECONDS AMPLITUDE
mp3() { lame --quiet --noreplaygain -b 192 "$media/$1.wav" "$media/$1.mp3"; }
# tag_mp3 NAME KEY=VALUE...: the MP3's audio behind an ID3v2.3 tag of TXXX frames.
tag_mp3() {
  local name=$1 pair args=()
  shift
  for pair in "$@"; do args+=(-metadata "$pair"); done
  ffmpeg -nostdin -v error -y -i "$media/$name.mp3" -c copy -map_metadata -1 -write_xing 0 \
    -id3v2_version 3 "${args[@]}" "$media/$name-tagged.mp3"
  mv "$media/$name-tagged.mp3" "$media/$name.mp3"
}
mp2() { ffmpeg -nostdin -v error -y -i "$media/$1.wav" -c:a mp2 -b:a 192k "$media/$1.mp2"; }

tone plain 440 "$TONE_SECONDS" 0.5
tone quiet 550 "$TONE_SECONDS" 0.5
tone split 660 "$TONE_SECONDS" 0.5
tone loud 770 "$TONE_SECONDS" 0.25
tone quiet-layer2 880 "$TONE_SECONDS" 0.5
tone plain-layer2 990 "$TONE_SECONDS" 0.5
tone long 550 "$LONG_TONE_SECONDS" 0.5
for name in plain quiet split loud long; do mp3 "$name"; done
tag_mp3 quiet "REPLAYGAIN_TRACK_GAIN=-6.00 dB"
tag_mp3 split "REPLAYGAIN_TRACK_GAIN=-3.00 dB" "REPLAYGAIN_ALBUM_GAIN=-9.00 dB"
tag_mp3 loud "REPLAYGAIN_TRACK_GAIN=+10.00 dB" "REPLAYGAIN_TRACK_PEAK=0.900000"
tag_mp3 long "REPLAYGAIN_TRACK_GAIN=-6.00 dB" "REPLAYGAIN_ALBUM_GAIN=-12.00 dB"
mp2 quiet-layer2
mp2 plain-layer2
id3v2 -2 --TXXX "REPLAYGAIN_TRACK_GAIN:-6.00 dB" "$media/quiet-layer2.mp2" >/dev/null

# Pitch, file and the dB each setting below adds to the file's level with
# ReplayGain off: by track; by album; by album with -2.0 dB and no-clip off.
readonly FILES=(
  "440 plain.mp3 0 0 -2"
  "550 quiet.mp3 -6 -6 -8"
  "660 split.mp3 -3 -9 -11"
  "770 loud.mp3 0.92 0.92 8"
  "880 quiet-layer2.mp2 -6 -6 -8"
  "990 plain-layer2.mp2 0 0 -2"
)
frequencies=()
rows=()
for file in "${FILES[@]}"; do
  read -r frequency name _ <<<"$file"
  frequencies+=("$frequency")
  rows+=("${name%.*}||$media/$name")
done

settings_with() { # the Setting lines for ReplayGain
  printf '[Form]\r\nTop=100\r\nLeft=200\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=2\r\nFirst Run=0\r\nShow List=1\r\n%s[Volume]\r\nMedia Player=100\r\n' "$1"
}
main_window_shown() { windows_of "$1" | grep -q " $MAIN_SIZE "; }

# ---- 1. the levels of each setting --------------------------------------------
# The tones of a recording, "FREQUENCY SECONDS LEVEL" per line.
levels_of() { "$probe" levels "$1" | awk '{ print $2, $5, $8 }'; }
# Whether the recording $1 holds the playlist's tones in order, each heard
# for about TONE_SECONDS; the levels are left in $2. (The sequence check of
# the other tests allows less stray sound than the changes of track between
# six files of two codecs leave.)
tones_complete() {
  levels_of "$1" >"$2" 2>/dev/null || true
  awk -v expected="${frequencies[*]}" -v seconds="$TONE_SECONDS" '
    BEGIN { count = split(expected, f, " ") }
    { n++; d = $1 - f[n]; if (d < 0) d = -d; if (d > 3 || $2 < seconds - 0.3) bad = 1 }
    END { exit !(n == count && !bad) }' "$2" || { sleep 0.4 && return 1; }
}
# The level in $1 (levels_of's lines) of the tone nearest to pitch $2.
level_at() {
  [ -s "$1" ] || { echo none; return; }
  awk -v f="$2" '{ d = $1 - f; if (d < 0) d = -d; if (d < 3) { print $3; found = 1; exit } }
    END { if (!found) print "none" }' "$1"
}

# play_session NAME SETTING-LINES: the stored playlist heard whole in Order
# mode; the levels land in $work/NAME.levels.
play_session() {
  local name=$1 session="$work/$1"
  local folder="$session/program"
  make_program_folder "$folder" "$cadenzo"
  mkdir -p "$folder/PlayList"
  settings_with "$2" >"$folder/Config.Ini"
  playlist_lines "${rows[@]}" >"$folder/PlayList/PL.lst"
  recorder_start "$session/recorded.raw"
  start_program "$folder" "$session"
  local pid=$program_pid
  if ! wait_for "$DEADLINE" tones_complete "$session/recorded.raw" "$work/$name.levels"; then
    fail "$name: the recording is not the tones ${frequencies[*]} of ${TONE_SECONDS}s each"
    cat "$work/$name.levels" >&2
  fi
  recorder_stop
  terminate "$pid"
}

# within ACTUAL EXPECTED: whether they differ by at most the tolerance.
within() {
  awk -v a="$1" -v e="$2" -v t="$LEVEL_TOLERANCE_DB" \
    'BEGIN { if (a == "none") exit 1; d = a - e; if (d < 0) d = -d; exit !(d <= t) }'
}

echo "== ReplayGain off"
play_session off ""
cat "$work/off.levels"
echo "== by track"
play_session track $'ReplayGain=1\r\n'
echo "== by album"
play_session album $'ReplayGain=2\r\n'
echo "== by album, pre-amp -2.0 dB, no-clip off"
play_session album-preamp $'ReplayGain=2\r\nReplayGainPreamp=-2.0\r\nReplayGainNoClip=0\r\n'

column=3
for setting in track album album-preamp; do
  for file in "${FILES[@]}"; do
    read -r -a fields <<<"$file"
    frequency=${fields[0]}
    name=${fields[1]}
    delta=${fields[$((column - 1))]}
    off=$(level_at "$work/off.levels" "$frequency")
    now=$(level_at "$work/$setting.levels" "$frequency")
    expected=$(awk -v o="$off" -v d="$delta" 'BEGIN { printf "%.2f", o + d }')
    if [ "$off" != none ] && within "$now" "$expected"; then
      echo "$setting: $name at $now dB, off $off dB, expected $expected dB"
    else
      fail "$setting: $name plays at $now dB; with ReplayGain off $off dB, so expected $expected dB"
    fi
  done
  column=$((column + 1))
done

# ---- 2. the menu, the wheel and mute on a playing track -----------------------
echo "== a playing track: the menu, the volume and mute"
session="$work/live"
folder="$session/program"
make_program_folder "$folder" "$cadenzo"
settings_with $'ReplayGain=1\r\n' >"$folder/Config.Ini"
recording="$session/recorded.raw"
recorder_start "$recording"
start_program "$folder" "$session" "$media/long.mp3"
pid=$program_pid
wait_for "$DEADLINE" main_window_shown "$pid" || { fail "the main window was not shown"; exit 1; }
main=$(windows_of "$pid" | awk -v size="$MAIN_SIZE" '$2 " " $3 == size { print $1; exit }')

# The level (dB against a full-scale sine) of the last 0.3 s recorded.
level_now() {
  local bytes=52920 size
  size=$(stat -c %s "$recording")
  ((size >= bytes)) || { echo -200; return; }
  tail -c +$(((size - bytes) / 4 * 4 + 1)) "$recording" | head -c "$bytes" |
    sox -t raw -r 44100 -e signed -b 16 -c 2 - -n stat 2>&1 |
    awk '/^RMS +amplitude/ { if ($3 > 0) printf "%.2f\n", 20 * log($3 * sqrt(2)) / log(10); else print -200 }'
}
# The long tone is made as quiet.mp3 is (550 Hz, amplitude 0.5, the same
# encoder): its level with ReplayGain off is that file's in part 1.
PLAIN_DB=$(level_at "$work/off.levels" 550)
if [ "$PLAIN_DB" = none ]; then
  PLAIN_DB=-6.02 # a sine of half full scale
fi
readonly PLAIN_DB
level_is() { within "$(level_now)" "$(awk -v d="$1" -v p="$PLAIN_DB" 'BEGIN { print p + d }')"; }
silent() { awk -v level="$(level_now)" 'BEGIN { exit !(level < -60) }'; }
ini_value() { # section key
  tr -d '\r' <"$folder/Config.Ini" | awk -v section="[$1]" -v key="$2" '
    /^\[.*\]$/ { current = $0; next }
    current == section && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }'
}
expect_level() { # dB-over-plain what
  if wait_for "$DEADLINE" level_is "$1"; then
    echo "$2: $(level_now) dB"
  else
    fail "$2: the level is $(level_now) dB, expected $PLAIN_DB dB + $1 dB"
  fi
}
stored_mode_is() { [ "$(ini_value Setting ReplayGain)" = "$1" ]; }

# choose_mode ITEM: PM_Main's fifth item (打开文件, 文件关联, 插件设置,
# 标签编码, 回放增益), then the submenu's item ITEM (0 关闭, 1 按音轨,
# 2 按专辑).
choose_mode() {
  windows_of "$pid" >"$work/before-menu.txt"
  _menu_open() { [ "$(windows_of "$pid" | grep -v -c -F -f "$work/before-menu.txt")" -ge "$1" ]; }
  _menu_closed() { ! _menu_open 1; }
  xdotool mousemove --window "$main" "${MENU_SPOT% *}" "${MENU_SPOT#* }" click 3
  wait_for "$DEADLINE" _menu_open 1 || { fail "a right-click opened no menu"; return; }
  xdotool key Down Down Down Down Down Right
  wait_for "$DEADLINE" _menu_open 2 || { fail "回放增益 opened no submenu"; xdotool key Escape; return; }
  local keys=() i
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
  wait_for "$DEADLINE" _menu_closed || fail "the menu did not close after a choice"
}

expect_level -6 "by track from Config.Ini"
choose_mode 2
expect_level -12 "by album from the menu"
wait_for "$DEADLINE" stored_mode_is 2 || fail "Config.Ini: ReplayGain is '$(ini_value Setting ReplayGain)', not 2"
choose_mode 0
expect_level 0 "off from the menu"
wait_for "$DEADLINE" stored_mode_is 0 || fail "Config.Ini: ReplayGain is '$(ini_value Setting ReplayGain)', not 0"
choose_mode 1
expect_level -6 "by track from the menu"
wait_for "$DEADLINE" stored_mode_is 1 || fail "Config.Ini: ReplayGain is '$(ini_value Setting ReplayGain)', not 1"

# Ten wheel turns toward the user: the bar goes from 100 to 80, stored at
# once, and the engine's volume curve (v/100)^2 lowers the level by
# 20 log10(0.64) = -3.88 dB on top of the track's -6 dB.
volume_stored_is() { [ "$(ini_value Volume 'Media Player')" = "$1" ]; }
xdotool mousemove --window "$main" "${MENU_SPOT% *}" "${MENU_SPOT#* }" click --repeat 10 --delay 50 5
wait_for "$DEADLINE" volume_stored_is 80 ||
  fail "the wheel did not reach the volume: $(ini_value Volume 'Media Player')"
expect_level -9.88 "by track at volume 80"

xdotool mousemove --window "$main" "${MUTE_CAPTION% *}" "${MUTE_CAPTION#* }" click 1
wait_for "$DEADLINE" silent || fail "静音 did not mute the gained track (level $(level_now) dB)"
xdotool mousemove --window "$main" "${MUTE_CAPTION% *}" "${MUTE_CAPTION#* }" click 1
expect_level -9.88 "unmuted"
recorder_stop
terminate "$pid"
[ "$(ini_value Setting ReplayGain)" = 1 ] || fail "Config.Ini: ReplayGain is not 1 after the close"
for key in ReplayGainPreamp ReplayGainNoClip; do
  [ -z "$(ini_value Setting "$key")" ] || fail "Config.Ini: $key was written, nobody chose it"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all ReplayGain checks passed"
