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
# shellcheck source=server-session.sh
source "$here/server-session.sh"
# One case restarts the server under a playing stream.
export CADENZO_TEST_RESTART_SERVER="bash $here/restart-server.sh $work"
# The engine's own output serves only when SDL's driver is not named.
env -u SDL_AUDIODRIVER "$program" "$@" </dev/null
