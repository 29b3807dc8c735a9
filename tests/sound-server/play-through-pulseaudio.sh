#!/usr/bin/env bash
# Plays a 440 Hz tone through the engine into a real PulseAudio server and
# checks what reached it. The server is a private user-level daemon with a
# null sink (no sound card needed, also as root); parec records the sink's
# monitor from before the tone starts until the whole tone has arrived.
#
#   play-through-pulseaudio.sh PROBE [own]
#
# PROBE is the sound_server_probe program; the engine is loaded from Codex/
# beside it. It plays through SDL's PulseAudio driver, or with `own` through
# the engine's own output to the server. Exits 77 (skipped) when the sound server or the engine is not
# there, 0 when the recording is the tone that was played.
set -euo pipefail

probe=$1
output=${2:-sdl}
codex="$(dirname "$probe")/Codex"
here="$(cd "$(dirname "$0")" && pwd)"

readonly TONE_HZ=440
readonly TONE_SECONDS=1.5
readonly LEFT_AMPLITUDE=0.5   # the two sides differ so a swap is noticed
readonly RIGHT_AMPLITUDE=0.25
readonly RECORDING_DEADLINE=30

if [ ! -e "$codex/libbass.so" ]; then
  echo "skipped: the engine has not been built into $codex"
  exit 77
fi

# shellcheck source=server-session.sh
source "$here/server-session.sh"
recorder_start "$work/recorded.raw"

"$probe" tone "$work/tone.wav" "$TONE_SECONDS" "$TONE_HZ" "$LEFT_AMPLITUDE" "$RIGHT_AMPLITUDE"
if [ "$output" = own ]; then
  env -u SDL_AUDIODRIVER "$probe" play "$work/tone.wav" </dev/null
else
  SDL_AUDIODRIVER=pulseaudio "$probe" play "$work/tone.wav" </dev/null
fi

# The tail of the tone reaches the file a little after the player is done.
tone_recorded() {
  "$probe" analyse "$work/recorded.raw" "$TONE_HZ" "$LEFT_AMPLITUDE" "$RIGHT_AMPLITUDE" \
    "$TONE_SECONDS" >"$work/analysis.txt"
}
if wait_for "$RECORDING_DEADLINE" tone_recorded; then
  cat "$work/analysis.txt"
  exit 0
fi
cat "$work/analysis.txt"
echo "the recording is not the tone that was played" >&2
exit 1
