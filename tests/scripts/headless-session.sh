# Shell helpers for tests and benchmarks that need a real sound server or a
# real X display without touching the user's own session. Source this file;
# it defines functions only and starts nothing by itself.
#
#   session_isolate WORK      private HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME
#                             under WORK; the user's display, bus and sound
#                             server variables are dropped
#   pulse_start WORK          a private PulseAudio daemon with a null sink
#                             "null"; exports PULSE_SERVER so that clients
#                             with any XDG_RUNTIME_DIR reach it
#   pulse_stop                stops that daemon
#   recorder_start FILE       parec on null.monitor into FILE (raw s16le,
#                             44100 Hz, stereo); waits until it is connected
#   recorder_stop
#   xvfb_start WORK           an Xvfb on a free display; exports DISPLAY
#   xvfb_stop
#   wait_for SECONDS CMD...   runs CMD every tenth of a second until it
#                             succeeds or SECONDS pass (then returns 1)
#   private_runtime_dir DIR   creates DIR with mode 700 and prints it
#   has_ended PID             true once the process has ended (a child not
#                             yet waited for counts as ended)
#
# The callers set `set -euo pipefail` and call session_cleanup from their
# EXIT trap. Deadlines are generous: these run on busy two-core machines.

readonly SESSION_DEADLINE=30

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

has_ended() {
  [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || echo gone)" = Z ] || ! kill -0 "$1" 2>/dev/null
}

private_runtime_dir() {
  mkdir -p "$1"
  chmod 700 "$1"
  printf '%s\n' "$1"
}

session_isolate() {
  local work=$1
  export HOME="$work/home"
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR=$(private_runtime_dir "$work/runtime")
  export XDG_CONFIG_HOME="$HOME/.config"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME"
  unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_RUNTIME_PATH PULSE_STATE_PATH
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY SESSION_MANAGER
  # A client that finds no server must fail, not start a server of its own.
  printf 'autospawn = no\n' >"$work/pulse-client.conf"
  export PULSE_CLIENTCONFIG="$work/pulse-client.conf"
}

# ---- sound server -------------------------------------------------------------
session_pulse_work=
session_parec_pid=

_pulse_up() { pactl info >/dev/null 2>&1; }
_pulse_gone() { ! pulseaudio --check 2>/dev/null; }

pulse_start() {
  session_pulse_work=$1
  # The daemon keeps its runtime files in the XDG_RUNTIME_DIR it is started
  # with; its socket is named explicitly so that programs started later with
  # runtime folders of their own still find it through PULSE_SERVER.
  # Anonymous access: the socket lies in a private folder anyway.
  pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
    --realtime=no --high-priority=no --log-target="file:$session_pulse_work/pulse.log" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$session_pulse_work/pulse.socket" \
    --load="module-null-sink sink_name=null" </dev/null
  export PULSE_SERVER="unix:$session_pulse_work/pulse.socket"
  if ! wait_for "$SESSION_DEADLINE" _pulse_up; then
    echo "the sound server did not come up" >&2
    tail -n 40 "$session_pulse_work/pulse.log" >&2 || true
    return 1
  fi
}

pulse_stop() {
  if [ -z "$session_pulse_work" ]; then
    return 0
  fi
  pulseaudio --kill 2>/dev/null || true
  wait_for "$SESSION_DEADLINE" _pulse_gone || echo "the sound server did not stop" >&2
  session_pulse_work=
}

_recording() { pactl list short source-outputs 2>/dev/null | grep -q .; }

# The recorder runs before playback starts: a null sink without a
# low-latency client holds a new stream back for its first seconds.
recorder_start() {
  parec -d null.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=2 --raw \
    >"$1" 2>"$1.log" </dev/null &
  session_parec_pid=$!
  if ! wait_for "$SESSION_DEADLINE" _recording; then
    echo "the recorder did not connect" >&2
    cat "$1.log" >&2
    return 1
  fi
}

recorder_stop() {
  if [ -n "$session_parec_pid" ]; then
    kill "$session_parec_pid" 2>/dev/null || true
    wait "$session_parec_pid" 2>/dev/null || true
    session_parec_pid=
  fi
}

# ---- X display ----------------------------------------------------------------
session_xvfb_pid=

xvfb_start() {
  local work=$1 display=
  # -displayfd: the server picks a free display number and writes it to the
  # descriptor once it accepts connections, so there is no race with other
  # servers on the machine and no fixed wait.
  rm -f "$work/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 </dev/null &
  session_xvfb_pid=$!
  _display_written() { [ -s "$work/xvfb.display" ]; }
  if ! wait_for "$SESSION_DEADLINE" _display_written; then
    echo "Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  display=$(head -n 1 "$work/xvfb.display")
  export DISPLAY=":$display"
}

xvfb_stop() {
  if [ -n "$session_xvfb_pid" ]; then
    kill "$session_xvfb_pid" 2>/dev/null || true
    wait "$session_xvfb_pid" 2>/dev/null || true
    session_xvfb_pid=
  fi
}

session_cleanup() {
  recorder_stop
  pulse_stop
  xvfb_stop
}
