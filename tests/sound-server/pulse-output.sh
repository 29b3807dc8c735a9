#!/usr/bin/env bash
# Runs the engine's sound-server output cases (pulse_output_tests) against a
# private PulseAudio daemon with a null sink, which they record from its
# monitor. Exits 77 (skipped) when the server's tools are not installed.
#
#   pulse-output.sh TEST_PROGRAM [GTEST_ARGS...]
set -euo pipefail

program=$1
shift
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"

for tool in pulseaudio pactl parec; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-pulse-output-XXXXXX")
cleanup() {
  local status=$?
  session_cleanup
  if [ "$status" -ne 0 ] && [ -e "$work/pulse.log" ]; then
    echo "--- sound server log" >&2
    tail -n 40 "$work/pulse.log" >&2 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

session_isolate "$work"
pulse_start "$work"
# The engine's own output serves only when SDL's driver is not named.
env -u SDL_AUDIODRIVER "$program" "$@" </dev/null
