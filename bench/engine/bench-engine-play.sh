#!/usr/bin/env bash
# What the engine costs while it plays, and how fast it reacts, against
# mpg123 playing the same MP3 to the same sound server in the same run:
#
#   bench/engine/bench-engine-play.sh [OUT_DIR]
#
# OUT_DIR is the build's output folder (default: build/out of this checkout)
# holding Codex/ and bench/engine_play, bench/engine_latency. Environment:
#   MEASURE_SECONDS  length of each measurement (default 30)
#   ROUNDS           rounds of the two players, interleaved (default 2)
#   KEEP             set to keep the work folder (its path is printed)
#
# In a private PulseAudio with a null sink (no X display needed), with the
# engine's own output to the server (`engine`, what the player uses) and,
# for comparison, SDL's PulseAudio driver (`engine-sdl`, chosen by
# SDL_AUDIODRIVER=pulseaudio):
# 1. CPU and wake-ups: `engine_play` (a 5-minute MP3, a sweep over pink
#    noise, played through Codex/libbass.so with its FFT read every 33 ms as
#    the spectrum does) and `mpg123 -o pulse` on the same file, each measured
#    over MEASURE_SECONDS once it has played for a few seconds: CPU time of
#    all its threads (from /proc/PID/task/*/schedstat, nanoseconds) as a
#    share of one core, and context switches per second (voluntary and
#    involuntary, all threads). Target: the engine at most what mpg123 takes.
# 2. Reaction: `engine_latency` times play, pause, resume, seek and stop
#    from the call to the sound reaching the null sink's monitor (recorded
#    with parec), also play and resume after the engine closed its idle
#    output. Target: each under 60 ms (with the engine's own output).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out_dir="$(cd "${1:-$here/../../build/out}" && pwd)"
measure_seconds="${MEASURE_SECONDS:-30}"
rounds="${ROUNDS:-2}"
readonly SETTLE_SECONDS=5
readonly TARGET_LATENCY_MS=60

engine_play="$out_dir/bench/engine_play"
engine_latency="$out_dir/bench/engine_latency"
if [ ! -e "$out_dir/Codex/libbass.so" ] || [ ! -x "$engine_play" ] || [ ! -x "$engine_latency" ]; then
  echo "Codex/libbass.so, bench/engine_play or bench/engine_latency is missing in $out_dir: build them first" >&2
  exit 1
fi
# shellcheck source=../../tests/scripts/headless-session.sh
source "$here/../../tests/scripts/headless-session.sh"
# shellcheck source=../peers.sh
source "$here/../peers.sh"
require_tools pulseaudio pactl parec sox lame mpg123 awk

work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-bench-engine-play-XXXXXX")
player_pid=
finish() {
  [ -z "$player_pid" ] || kill "$player_pid" 2>/dev/null || true
  session_cleanup
  finish_work_folder "$work"
}
trap finish EXIT
session_isolate "$work"
pulse_start "$work"

sweep="$work/sweep.mp3"
sox -n -r 44100 -c 2 -b 16 "$work/sweep.wav" synth 300 sine 100:8000 synth 300 pinknoise mix vol 0.4
lame --quiet -b 192 "$work/sweep.wav" "$sweep"
rm -f "$work/sweep.wav"
# Ten seconds of a tone at half scale, then ten of silence.
tone="$work/tone.mp3"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 10 sine 440 vol 0.5 pad 0 10
lame --quiet -b 192 "$work/tone.wav" "$tone"
rm -f "$work/tone.wav"

# CPU nanoseconds and context switches of all threads of a process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { s += $2 } END { printf "%d\n", s }'
}

results="$work/results.txt"
: >"$results"
# Runs a player in the background, measures it and records
# "name cpu-percent switches-per-second".
measure() { # name command...
  local name=$1 c0 w0 s0 c1 w1 s1
  shift
  "$@" >"$work/$name.log" 2>&1 </dev/null &
  player_pid=$!
  sleep "$SETTLE_SECONDS"
  if has_ended "$player_pid"; then
    echo "  $name ended before its measurement:" >&2
    cat "$work/$name.log" >&2
    exit 1
  fi
  c0=$(cpu_ns "$player_pid") w0=$(switches "$player_pid") s0=$(date +%s.%N)
  sleep "$measure_seconds"
  c1=$(cpu_ns "$player_pid") w1=$(switches "$player_pid") s1=$(date +%s.%N)
  # SDL turns SIGTERM into a quit event nobody reads here.
  kill -KILL "$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
  player_pid=
  awk -v n="$name" -v c="$((c1 - c0))" -v w="$((w1 - w0))" -v s0="$s0" -v s1="$s1" \
    'BEGIN { s = s1 - s0; printf "%s %.3f %.1f\n", n, 100 * c / 1e9 / s, w / s }' |
    tee -a "$results" | awk '{ printf "  %-8s %7.3f %% of a core, %7.1f switches/s\n", $1, $2, $3 }'
}

echo "== CPU while playing ($rounds rounds of ${measure_seconds} s)"
for round in $(seq "$rounds"); do
  echo " round $round"
  measure engine env -u SDL_AUDIODRIVER "$engine_play" "$out_dir/Codex" "$sweep"
  measure mpg123 mpg123 -q -o pulse "$sweep"
  measure engine-sdl env SDL_AUDIODRIVER=pulseaudio "$engine_play" "$out_dir/Codex" "$sweep"
done

median() { # name column
  awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
engine_cpu=$(median engine 2) mpg_cpu=$(median mpg123 2)
engine_sw=$(median engine 3) mpg_sw=$(median mpg123 3)
echo
echo "== reaction, from the call to the sound at the monitor (engine's own output)"
latency_ok=0
env -u SDL_AUDIODRIVER "$engine_latency" "$out_dir/Codex" "$tone" null.monitor | tee "$work/latency.txt" ||
  latency_ok=1
slowest=$(awk '/^slowest/ { print $2 }' "$work/latency.txt")
echo "== the same through SDL's PulseAudio driver"
env SDL_AUDIODRIVER=pulseaudio "$engine_latency" "$out_dir/Codex" "$tone" null.monitor || true

echo
printf '%-10s %12s %12s\n' "medians" "% of a core" "switches/s"
printf '%-10s %12.3f %12.1f\n' engine "$engine_cpu" "$engine_sw" mpg123 "$mpg_cpu" "$mpg_sw" \
  engine-sdl "$(median engine-sdl 2)" "$(median engine-sdl 3)"
awk -v e="$engine_cpu" -v m="$mpg_cpu" -v es="$engine_sw" -v ms="$mpg_sw" 'BEGIN {
  r = e / m; rs = es / ms
  printf "engine / mpg123: CPU %.2f, switches %.2f (%s the target of at most 1)\n", r, rs,
    (r <= 1 && rs <= 1 ? "meets" : "MISSES") }'
if [ "$latency_ok" -eq 0 ]; then
  awk -v s="$slowest" -v t="$TARGET_LATENCY_MS" 'BEGIN {
    printf "slowest reaction %.1f ms (%s the target of under %d ms)\n", s, (s < t ? "meets" : "MISSES"), t }'
else
  echo "reaction: an operation was not heard (MISSES the target of under $TARGET_LATENCY_MS ms)"
fi
