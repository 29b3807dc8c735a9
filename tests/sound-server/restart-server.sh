#!/usr/bin/env bash
# Restarts the private sound server a sound-server test runs against (its
# work folder given): the daemon stops, taking its clients' streams with it,
# and a new one comes up on the same socket, as when a desktop's sound
# service restarts.
#
#   restart-server.sh WORK
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
session_pulse_work=$1
pulse_stop
pulse_start "$1"
