# Shell helpers for running copies of the built program in a private session
# (see headless-session.sh, which must be sourced first). Source this file;
# it defines functions only and starts nothing by itself.
#
#   make_program_folder FOLDER CADENZO   a portable copy of the program in
#                             FOLDER: the executable (its folder is where it
#                             keeps its files) and a link to the built
#                             engine's Codex/ beside CADENZO
#   start_program FOLDER SESSION ARGS... starts that copy within the private
#                             session SESSION (its HOME and runtime folder;
#                             two starts in one session see each other's
#                             lock) with ARGS; sets $program_pid and adds it
#                             to $running_pids; output goes to
#                             SESSION/program.log
#   await_end PID SECONDS     waits until our child PID has ended and sets
#                             $exit_status; returns 1 after SECONDS
#   windows_of PID            the mapped top-level windows of PID, one line
#                             each: id, width, height, left, top
#   kill_running              SIGKILL to every started program not yet
#                             reaped (for the callers' EXIT trap)
#   fail MESSAGE              reports a failed check and counts it in
#                             $failures (the caller ends with 1 if any)
#   end_test_session WORK LOGS...  for the callers' EXIT trap: ends the
#                             programs and the session, shows the tails of
#                             the program logs LOGS if the test failed, and
#                             removes WORK
#   cpu_ticks PID             CPU ticks (user + system, all threads) the
#                             process has used so far
#   skip_unless_ready CADENZO TOOL...  ends the caller with 77 (skipped)
#                             unless every TOOL is installed and CADENZO
#                             has been built with its engine beside it
#   playlist_lines ROWS...    stored playlist lines, CR LF after each
#   expect_same_file ACTUAL EXPECTED WHAT   fails unless the two are equal
#   terminate PID             SIGTERM, then expects exit code 0
#   recording_is / recording_complete RAW SECONDS FREQUENCIES...  whether
#                             the recording is those tones (uses $probe
#                             and $work of the caller)

running_pids=()
failures=0
program_pid=
exit_status=

make_program_folder() {
  mkdir -p "$1"
  cp "$2" "$1/cadenzo"
  ln -s "$(cd "$(dirname "$2")" && pwd)/Codex" "$1/Codex"
}

start_program() {
  local folder=$1 session=$2
  shift 2
  mkdir -p "$session/home/.config"
  private_runtime_dir "$session/runtime" >/dev/null
  # No SDL driver named: the engine plays to the sound server through its
  # own output, as on a desktop.
  HOME="$session/home" XDG_CONFIG_HOME="$session/home/.config" \
    XDG_RUNTIME_DIR="$session/runtime" env -u SDL_AUDIODRIVER \
    "$folder/cadenzo" "$@" >>"$session/program.log" 2>&1 </dev/null &
  program_pid=$!
  running_pids+=("$program_pid")
}

await_end() {
  if ! wait_for "$2" has_ended "$1"; then
    return 1
  fi
  exit_status=0
  { wait "$1"; } 2>/dev/null || exit_status=$? # a killed job is no news here
  local pid kept=()
  for pid in "${running_pids[@]}"; do
    [ "$pid" = "$1" ] || kept+=("$pid")
  done
  running_pids=("${kept[@]}")
}

kill_running() {
  local pid
  for pid in "${running_pids[@]}"; do # not yet reaped, so still ours
    kill -KILL "$pid" 2>/dev/null || true
  done
}

windows_of() {
  local pid=$1 id
  xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ / { print $1 }' |
    while read -r id; do
      if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid"; then
        xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
          /Absolute upper-left X:/ { x = $NF }
          /Absolute upper-left Y:/ { y = $NF }
          /^ +Width:/ { w = $NF }
          /^ +Height:/ { h = $NF }
          /Map State: IsViewable/ { viewable = 1 }
          END { if (viewable) print id, w, h, x, y }'
      fi
    done
}

skip_unless_ready() {
  local cadenzo=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
  if [ ! -x "$cadenzo" ] || [ ! -e "$(dirname "$cadenzo")/Codex/libbass.so" ]; then
    echo "skipped: the program or the engine has not been built"
    exit 77
  fi
}

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

end_test_session() {
  local status=$? work=$1 log
  shift
  kill_running
  session_cleanup
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    for log in "$@"; do
      [ -s "$log" ] || continue
      echo "--- $log" >&2
      tail -n 30 "$log" >&2
    done
  fi
  rm -rf "$work"
}

# A stored playlist as the program writes it: one Title|Artist|Path line per
# row, each ending with CR LF.
playlist_lines() { printf '%s\r\n' "$@"; }

expect_same_file() { # actual expected what
  if ! cmp -s "$1" "$2"; then
    fail "$3: $1 differs from what was expected"
    echo "  got:      $(head -c 300 "$1" 2>/dev/null | od -c | head -n 4)" >&2
    echo "  expected: $(head -c 300 "$2" | od -c | head -n 4)" >&2
  fi
}

# Ends process $1 with SIGTERM and expects exit code 0 within $DEADLINE
# seconds (60 when the caller sets none).
terminate() {
  local deadline=${DEADLINE:-60}
  kill -TERM "$1"
  if ! await_end "$1" "$deadline"; then
    fail "the program did not end within ${deadline}s of SIGTERM"
    kill -KILL "$1" 2>/dev/null || true
    return
  fi
  if [ "$exit_status" -ne 0 ]; then
    fail "the program ended with exit code $exit_status after SIGTERM"
  fi
}

# Whether the raw recording $1 is the tones $3... of $2 seconds each, by
# the probe $probe; its analysis is left in $work/sequence.txt.
recording_is() { # raw-file seconds frequencies...
  "$probe" sequence "$@" >"$work/sequence.txt" 2>&1
}

# Polled less often than other conditions: each look analyses the whole
# recording, and the machine is also playing in real time.
recording_complete() {
  recording_is "$@" || { sleep 0.4 && return 1; }
}
