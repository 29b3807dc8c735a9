#!/usr/bin/env bash
# The real program on a real X server (Xvfb) and a real sound server (a
# private PulseAudio with a null sink, recorded from its monitor) with the
# formats beyond MPEG, Ogg Vorbis, WAV and WMA:
#
#   1. a stored playlist of a FLAC, an Opus and an MPEG-4 (AAC) file of
#      three pitches in Order mode is heard in order, then nothing more;
#   2. each of them, and an ALAC .m4a, given alone on the command line at a
#      first start becomes a one-row PL.lst with its title from the file's
#      name and its artist from the file's tags; the main window, playing
#      it, is captured to ARTIFACTS (its rate label: 44100 Hz, 48000 Hz for
#      the Opus file).
#
#   formats.sh CADENZO PROBE ARTIFACTS
#
# CADENZO is the built program (Codex/ beside it), PROBE the sound-server
# test's helper (tone maker and recording analyser). The files are encoded
# here by flac, opusenc and ffmpeg from the probe's tones. Exits 77
# (skipped) when Xvfb, the sound server, an encoder or the program is missing.
set -euo pipefail

cadenzo=$1
probe=$2
artifacts=$3
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../sound-server/lsan.supp"

readonly TONE_SECONDS=1.5
readonly DEADLINE=60

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
skip_unless_ready "$cadenzo" Xvfb xwininfo import pulseaudio pactl parec flac opusenc ffmpeg
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-formats-XXXXXX")
cleanup() { end_test_session "$work" "$work"/*/program.log; }
trap cleanup EXIT

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
media="$work/media"
mkdir -p "$media" "$artifacts"

# ---- the files ----------------------------------------------------------------
"$probe" tone "$media/a.wav" "$TONE_SECONDS" 440 0.5 0.5
"$probe" tone "$media/b.wav" "$TONE_SECONDS" 660 0.5 0.5
"$probe" tone "$media/c.wav" "$TONE_SECONDS" 880 0.5 0.5
flac --silent --force -T "ARTIST=Flac Artist" -o "$media/Low Tone.flac" "$media/a.wav"
opusenc --quiet --artist "Opus Artist" "$media/b.wav" "$media/Middle Tone.opus"
ffmpeg -nostdin -loglevel error -y -i "$media/c.wav" -c:a aac -b:a 128k \
  -metadata artist="Aac Artist" "$media/High Tone.m4a"
ffmpeg -nostdin -loglevel error -y -i "$media/a.wav" -c:a alac \
  -metadata artist="Alac Artist" "$media/Lossless.m4a"

# ---- 1. three formats in Order mode -------------------------------------------
echo "== a stored playlist of a FLAC, an Opus and an AAC file in Order mode"
folder="$work/order/program"
session="$work/order"
make_program_folder "$folder" "$cadenzo"
mkdir -p "$folder/PlayList"
printf '[Setting]\r\nLast Play=0\r\nPlayMode=2\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=100\r\n' \
  >"$folder/Config.Ini"
playlist_lines "LOW TONE||$media/Low Tone.flac" "MIDDLE TONE||$media/Middle Tone.opus" \
  "HIGH TONE||$media/High Tone.m4a" >"$folder/PlayList/PL.lst"
recorder_start "$session/recorded.raw"
start_program "$folder" "$session"
pid=$program_pid
if wait_for "$DEADLINE" recording_complete "$session/recorded.raw" "$TONE_SECONDS" 440 660 880; then
  cat "$work/sequence.txt"
  # After the last entry the player stays stopped.
  sleep 3
  recording_is "$session/recorded.raw" "$TONE_SECONDS" 440 660 880 ||
    fail "something was played after the last entry: $(cat "$work/sequence.txt")"
else
  fail "the recording is not the tones 440, 660 and 880 Hz of ${TONE_SECONDS}s each"
  cat "$work/sequence.txt" >&2
fi
recorder_stop
terminate "$pid"

# ---- 2. each alone on the command line ----------------------------------------
echo "== each file alone on the command line"
main_window_shown() { windows_of "$1" | grep -q ' 255 92 '; }
for row in "LOW TONE|Flac Artist|Low Tone.flac" "MIDDLE TONE|Opus Artist|Middle Tone.opus" \
  "HIGH TONE|Aac Artist|High Tone.m4a" "LOSSLESS|Alac Artist|Lossless.m4a"; do
  name=${row##*|}
  session="$work/alone-${name// /-}"
  folder="$session/program"
  make_program_folder "$folder" "$cadenzo"
  start_program "$folder" "$session" "$media/$name"
  if wait_for "$DEADLINE" main_window_shown "$program_pid"; then
    # The rate label is set when the file starts; give the window a moment
    # to draw it.
    sleep 0.5
    windows_of "$program_pid" | awk '$2 == 255 && $3 == 92 { print $1 }' | while read -r id; do
      import -window "$id" "$artifacts/${name// /-}.png"
    done
  else
    fail "no main window with $name"
  fi
  terminate "$program_pid"
  playlist_lines "${row%|*}|$media/$name" >"$work/expected.lst"
  expect_same_file "$folder/PlayList/PL.lst" "$work/expected.lst" "PL.lst after a start with $name"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all format checks passed"
