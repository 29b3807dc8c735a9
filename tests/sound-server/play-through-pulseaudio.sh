#!/usr/bin/env bash
# Plays a 440 Hz tone through the engine into a real PulseAudio server and
# checks what reached it. The server is a private user-level daemon with a
# null sink (no sound card needed, also as root); parec records the sink's
# monitor from before the tone starts until the whole tone has arrived.
#
#   play-through-pulseaudio.sh PROBE
#
# PROBE is the sound_server_probe program; the engine is loaded from Codex/
# beside it. Exits 77 (skipped) when the sound server or the engine is not
# there, 0 when the recording is the tone that was played.
set -euo pipefail

probe=$1
codex="$(dirname "$probe")/Codex"
here="$(cd "$(dirname "$0")" && pwd)"
# In sanitizer builds: leaks of the sound libraries themselves are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"

readonly TONE_HZ=440
readonly TONE_SECONDS=1.5
readonly LEFT_AMPLITUDE=0.5   # the two sides differ so a swap is noticed
readonly RIGHT_AMPLITUDE=0.25
readonly SERVER_DEADLINE=30   # seconds; generous for a busy machine
readonly RECORDING_DEADLINE=30

for tool in pulseaudio pactl parec; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
if [ ! -e "$codex/libbass.so" ]; then
  echo "skipped: the engine has not been built into $codex"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-pulse-XXXXXX")
parec_pid=

# Runs "$@" every tenth of a second until it succeeds or $1 seconds pass.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      return 1
    fi
    sleep 0.1
  done
}

server_gone() { ! pulseaudio --check 2>/dev/null; }

cleanup() {
  local status=$?
  if [ -n "$parec_pid" ]; then
    kill "$parec_pid" 2>/dev/null || true
    wait "$parec_pid" 2>/dev/null || true
  fi
  pulseaudio --kill 2>/dev/null || true
  wait_for "$SERVER_DEADLINE" server_gone || echo "the sound server did not stop" >&2
  if [ "$status" -ne 0 ] && [ -e "$work/pulse.log" ]; then
    echo "--- sound server log" >&2
    tail -n 40 "$work/pulse.log" >&2 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private environment: the daemon, its socket, its cookie and the clients'
# settings all live under $work, so nothing of the user's own session is used
# or disturbed.
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_RUNTIME_PATH PULSE_STATE_PATH
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# A client that finds no server must fail, not start a server of its own.
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"

pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
  --realtime=no --high-priority=no --log-target="file:$work/pulse.log" \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=null" </dev/null

server_up() { pactl info >/dev/null 2>&1; }
if ! wait_for "$SERVER_DEADLINE" server_up; then
  echo "the sound server did not come up" >&2
  exit 1
fi

# The recorder runs before playback starts: a null sink without a
# low-latency client holds a new stream back for its first seconds.
parec -d null.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=2 --raw \
  >"$work/recorded.raw" 2>"$work/parec.log" </dev/null &
parec_pid=$!
recording() { pactl list short source-outputs 2>/dev/null | grep -q .; }
if ! wait_for "$SERVER_DEADLINE" recording; then
  echo "the recorder did not connect" >&2
  cat "$work/parec.log" >&2
  exit 1
fi

"$probe" tone "$work/tone.wav" "$TONE_SECONDS" "$TONE_HZ" "$LEFT_AMPLITUDE" "$RIGHT_AMPLITUDE"
SDL_AUDIODRIVER=pulseaudio "$probe" play "$work/tone.wav" </dev/null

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
