#!/usr/bin/env bash
# What playing costs: the whole program's CPU use, as a share of one core,
# while it plays an MP3 with its spectrum drawing, hidden in the tray, and
# stopped, against qmmp and Audacious playing the same file with their
# analysers showing and against the engine alone, all in the same run:
#
#   bench/cpu/bench-cpu.sh [OUT_DIR]
#
# OUT_DIR is the build's output folder (default: build/out of this checkout)
# holding cadenzo, Codex/, bench/engine_play and bench/qt_floor. Environment:
#   MEASURE_SECONDS  length of each measurement (default 30)
#   KEEP             set to keep the work folder (its path is printed)
#
# Everything runs in a private session: its own Xvfb, its own PulseAudio with
# a null sink, a tray host (trayer; bare Xvfb has no tray), and per
# player its own HOME and XDG_RUNTIME_DIR. Each figure is the user + system
# time of the player's process (all threads) over MEASURE_SECONDS from
# /proc/PID/stat, started once the player has played for a few seconds; the
# X server's share over the same time is printed beside it. The peers, the
# tray host and xdotool are installed with apt-get when missing.
#
# Cases and targets:
#   playing, shown     the spectrum drawing: at most half the lighter peer
#   playing, hidden    hidden with "－": within 0.1 % of a core of the engine
#                      alone (bench/engine_play: the same file, its FFT read
#                      at the spectrum's rate, nothing else)
#   stopped, shown / hidden   under 0.3 % of a core
#
# For reference, bench/qt_floor is measured the same way: a bare Qt window
# whose 33 ms timer posts an event that repaints a spectrum-sized patch. The
# engine alone plus that floor is what a player with this engine and a live
# spectrum cannot go below on the machine at hand.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out_dir="$(cd "${1:-$here/../../build/out}" && pwd)"
measure_seconds="${MEASURE_SECONDS:-30}"
readonly SETTLE_SECONDS=5 # playing before a measurement starts
readonly DEADLINE=60
readonly TARGET_PEER_RATIO=0.5
readonly TARGET_HIDDEN_OVER_ENGINE=0.1 # % of a core
readonly TARGET_STOPPED=0.3            # % of a core
# Client points in the main window: "－" and the stop button.
readonly MINIMIZE_POINT="224 8"
readonly STOP_POINT="241 52"

engine_play="$out_dir/bench/engine_play"
qt_floor="$out_dir/bench/qt_floor"
if [ ! -x "$out_dir/cadenzo" ] || [ ! -e "$out_dir/Codex/libbass.so" ] || [ ! -x "$engine_play" ] ||
  [ ! -x "$qt_floor" ]; then
  echo "cadenzo, Codex/libbass.so, bench/engine_play or bench/qt_floor is missing in $out_dir: build them first" >&2
  exit 1
fi

# shellcheck source=../../tests/scripts/headless-session.sh
source "$here/../../tests/scripts/headless-session.sh"
# shellcheck source=../../tests/scripts/program-session.sh
source "$here/../../tests/scripts/program-session.sh"
# shellcheck source=../peers.sh
source "$here/../peers.sh"
require_tools Xvfb xwininfo xprop pulseaudio pactl sox lame awk
install_missing qmmp:qmmp audacious:audacious trayer:trayer xdotool:xdotool

work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-bench-cpu-XXXXXX")
tray_pid=
finish() {
  kill_running
  [ -z "$tray_pid" ] || kill "$tray_pid" 2>/dev/null || true
  session_cleanup
  finish_work_folder "$work"
}
trap finish EXIT
session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"

trayer --edge top --align left --widthtype pixel --width 60 --height 24 \
  --SetDockType false --SetPartialStrut false >"$work/tray.log" 2>&1 </dev/null &
tray_pid=$!
_tray_up() { xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")'; }
wait_for "$DEADLINE" _tray_up || { echo "the tray host did not come up" >&2; exit 1; }

# Five minutes of a sweep over pink noise, so that every analyser has
# something to draw, at a common bit rate.
mp3="$work/media/sweep.mp3"
mkdir -p "$work/media"
sox -n -r 44100 -c 2 -b 16 "$work/sweep.wav" synth 300 sine 100:8000 synth 300 pinknoise mix vol 0.4
lame --quiet -b 192 "$work/sweep.wav" "$mp3"
rm -f "$work/sweep.wav"

# ---- measuring ------------------------------------------------------------------
results="$work/results.txt"
: >"$results"
hz=$(getconf CLK_TCK)

# Measures process $2 and the X server over MEASURE_SECONDS and records
# "name share x-share" (percent of a core).
measure() { # name pid
  local name=$1 pid=$2 t0 x0 s0 t1 x1 s1
  t0=$(cpu_ticks "$pid") x0=$(cpu_ticks "$session_xvfb_pid") s0=$(date +%s.%N)
  sleep "$measure_seconds"
  if ! t1=$(cpu_ticks "$pid" 2>/dev/null); then
    echo "  $name ended during its measurement; left out" >&2
    return 0
  fi
  x1=$(cpu_ticks "$session_xvfb_pid") s1=$(date +%s.%N)
  awk -v n="$name" -v t="$((t1 - t0))" -v x="$((x1 - x0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
    'BEGIN { s = s1 - s0; printf "%s %.3f %.3f\n", n, 100 * t / hz / s, 100 * x / hz / s }' |
    tee -a "$results" | awk '{ printf "  %-22s %7.3f %% of a core (X server %.3f %%)\n", $1, $2, $3 }'
}
share_of() { awk -v n="$1" '$1 == n { print $2 }' "$results"; }

# True while process $1 has a stream on the sound server that is not corked
# (paused): the player is really playing, not just showing the file.
playing_on_server() { # pid
  pactl list sink-inputs 2>/dev/null | awk -v pid="$1" '
    /^Sink Input #/ { corked = "" }
    /^[[:space:]]*Corked:/ { corked = $2 }
    /application\.process\.id = / { gsub(/"/, "", $3); if ($3 == pid && corked == "no") found = 1 }
    END { exit !found }'
}

window_id() { windows_of "$1" | awk -v size="$2" '$2 " " $3 == size { print $1; exit }'; }
has_main() { [ -n "$(window_id "$1" "255 92")" ]; }
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
click_at() { xdotool mousemove --window "$1" ${2% *} ${2#* } click 1; }

cadenzo_folder() { # folder
  make_program_folder "$1" "$out_dir/cadenzo"
  printf '[Form]\r\nTop=216\r\nLeft=331\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=0\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=60\r\n' \
    >"$1/Config.Ini"
}

# Starts Cadenzo with the MP3; sets $main to its main window.
main=
start_cadenzo() { # session
  cadenzo_folder "$1/program"
  start_program "$1/program" "$1" "$mp3"
  wait_for "$DEADLINE" has_main "$program_pid" || { echo "cadenzo showed no main window" >&2; return 1; }
  main=$(window_id "$program_pid" "255 92")
  wait_for "$DEADLINE" playing_on_server "$program_pid" || { echo "cadenzo did not play the file" >&2; return 1; }
}

hide_to_tray() { # pid
  click_at "$main" "$MINIMIZE_POINT"
  _hidden() { unmapped "$main" && [ -z "$(windows_of "$1")" ]; }
  wait_for "$DEADLINE" _hidden "$1" || { echo "cadenzo's windows were not unmapped by －" >&2; return 1; }
}

# ---- the cases --------------------------------------------------------------------
echo "== the engine alone (FFT read every 33 ms)"
(exec env -u SDL_AUDIODRIVER "$engine_play" "$out_dir/Codex" "$mp3") >"$work/engine.log" 2>&1 &
engine_pid=$!
running_pids+=("$engine_pid")
sleep "$SETTLE_SECONDS"
measure engine "$engine_pid"
# SDL turns SIGTERM into a quit event nobody reads in engine_play.
kill -KILL "$engine_pid"
await_end "$engine_pid" "$DEADLINE" || true

echo "== qt_floor: a bare Qt window repainting a spectrum-sized patch every 33 ms"
("$qt_floor") >"$work/qt_floor.log" 2>&1 </dev/null &
floor_pid=$!
running_pids+=("$floor_pid")
_floor_shown() { [ -n "$(windows_of "$floor_pid")" ]; }
if wait_for "$DEADLINE" _floor_shown; then
  sleep "$SETTLE_SECONDS"
  measure qt-floor "$floor_pid"
else
  echo "  qt_floor showed no window; left out" >&2
fi
kill -TERM "$floor_pid"
await_end "$floor_pid" "$DEADLINE" || kill -KILL "$floor_pid" 2>/dev/null || true

echo "== cadenzo playing, shown; then stopped, shown and hidden"
start_cadenzo "$work/cadenzo-a"
pid=$program_pid
sleep "$SETTLE_SECONDS"
measure cadenzo-playing "$pid"
click_at "$main" "$STOP_POINT"
sleep "$SETTLE_SECONDS"
measure cadenzo-stopped "$pid"
hide_to_tray "$pid"
sleep "$SETTLE_SECONDS"
measure cadenzo-stopped-hidden "$pid"
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || true

echo "== cadenzo playing, hidden in the tray"
start_cadenzo "$work/cadenzo-b"
pid=$program_pid
sleep "$SETTLE_SECONDS"
hide_to_tray "$pid"
sleep "$SETTLE_SECONDS"
measure cadenzo-playing-hidden "$pid"
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || true

# The peers, started with the file (both then play it), their analysers on:
# qmmp's default skinned window has one showing; Audacious's spectrum
# analyser is a plug-in, enabled in its plug-in registry after a first run.
mkdir -p "$work/qmmp/home" "$work/audacious/home"
echo "== qmmp"
_qmmp_shown() { xwininfo -root -children 2>/dev/null | grep -q '"Qmmp"'; }
(peer_session "$work/qmmp" "$work/qmmp/runtime" qmmp "$mp3") >>"$work/players.log" 2>&1 </dev/null &
pid=$!
running_pids+=("$pid")
if wait_for "$DEADLINE" _qmmp_shown; then
  # Started with a file, qmmp only adds it to its playlist: ask the running
  # instance to play it, as a user would press play.
  (peer_session "$work/qmmp" "$work/qmmp/runtime" qmmp --play) >>"$work/players.log" 2>&1 </dev/null || true
  if wait_for "$DEADLINE" playing_on_server "$pid"; then
    sleep "$SETTLE_SECONDS"
    import -window root "$work/qmmp.png" 2>/dev/null || true
    measure qmmp "$pid"
  else
    echo "  qmmp did not play the file (no uncorked stream on the sound server); left out" >&2
  fi
else
  echo "  qmmp showed no window; left out" >&2
fi
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || kill -KILL "$pid" 2>/dev/null || true

echo "== audacious"
registry="$work/audacious/home/.config/audacious/plugin-registry"
(peer_session "$work/audacious" "$work/audacious/runtime" audacious) >>"$work/players.log" 2>&1 </dev/null &
pid=$!
running_pids+=("$pid")
wait_for "$DEADLINE" test -s "$registry" || true
sleep 2
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || kill -KILL "$pid" 2>/dev/null || true
if [ -s "$registry" ]; then
  # Each plug-in's block starts with its kind and path; "enabled" follows.
  awk '/^[a-z]+ \// { spectrum = ($2 ~ /\/(qt-spectrum|cairo-spectrum)\.so$/) }
       spectrum && /^enabled / { $0 = "enabled 1" } { print }' "$registry" >"$registry.new"
  mv "$registry.new" "$registry"
fi
(peer_session "$work/audacious" "$work/audacious/runtime" audacious "$mp3") >>"$work/players.log" 2>&1 </dev/null &
pid=$!
running_pids+=("$pid")
_audacious_shown() { [ -n "$(windows_of "$pid")" ]; }
if ! wait_for "$DEADLINE" _audacious_shown; then
  echo "  audacious showed no window; left out" >&2
elif ! wait_for "$DEADLINE" playing_on_server "$pid"; then
  echo "  audacious did not play the file (no uncorked stream on the sound server); left out" >&2
else
  sleep "$SETTLE_SECONDS"
  import -window root "$work/audacious.png" 2>/dev/null || true
  measure audacious "$pid"
fi
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || kill -KILL "$pid" 2>/dev/null || true

# ---- the figures ------------------------------------------------------------------
echo
awk 'BEGIN { printf "%-24s %12s %12s\n", "", "% of a core", "X server %" }
  { printf "%-24s %12.3f %12.3f\n", $1, $2, $3 }' "$results"
echo
lighter=
for peer in qmmp audacious; do
  s=$(share_of "$peer")
  [ -n "$s" ] || continue
  if [ -z "$lighter" ] || awk -v a="$s" -v b="$(share_of "$lighter")" 'BEGIN { exit !(a < b) }'; then
    lighter=$peer
  fi
done
playing=$(share_of cadenzo-playing)
if [ -n "$lighter" ]; then
  awk -v c="$playing" -v p="$(share_of "$lighter")" -v n="$lighter" -v t="$TARGET_PEER_RATIO" 'BEGIN {
    r = c / p; printf "playing, shown:   cadenzo / %s = %.2f (%s the target of %s)\n", n, r, (r <= t ? "meets" : "MISSES"), t }'
else
  echo "playing, shown:   no peer was measured; no ratio"
fi
for peer in qmmp audacious; do
  s=$(share_of "$peer")
  [ -z "$s" ] || awk -v c="$playing" -v p="$s" -v n="$peer" 'BEGIN { printf "                  cadenzo / %s = %.2f\n", n, c / p }'
done
engine=$(share_of engine)
floor=$(share_of qt-floor)
if [ -n "$floor" ]; then
  awk -v e="$engine" -v f="$floor" 'BEGIN {
    printf "                  reference: the engine alone + qt_floor = %.3f %% of a core\n", e + f }'
fi
hidden=$(share_of cadenzo-playing-hidden)
awk -v h="$hidden" -v e="$engine" -v t="$TARGET_HIDDEN_OVER_ENGINE" 'BEGIN {
  d = h - e; printf "playing, hidden:  %.3f %% vs the engine alone %.3f %%: %+.3f %% (%s the target of +%s %%)\n",
    h, e, d, (d <= t ? "meets" : "MISSES"), t }'
for case in cadenzo-stopped cadenzo-stopped-hidden; do
  s=$(share_of "$case")
  awk -v s="$s" -v n="$case" -v t="$TARGET_STOPPED" 'BEGIN {
    printf "%-17s %.3f %% (%s the target of under %s %%)\n", (n ~ /hidden/ ? "stopped, hidden:" : "stopped, shown:"), s, (s < t ? "meets" : "MISSES"), t }'
done
